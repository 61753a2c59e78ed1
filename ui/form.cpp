#include "ui/form.h"

namespace ui {

const FormItem* Form::Find(int itemId) const
{
    if (itemId < 0)
        return nullptr;
    for (const FormItem& item : items) {
        if (item.id == itemId)
            return &item;
    }
    return nullptr;
}

FormItem* Form::Find(int itemId)
{
    return const_cast<FormItem*>(static_cast<const Form*>(this)->Find(itemId));
}

} // namespace ui
