#include "vorntool/commandtable.h"
namespace vorntool {
int RunPlayCommand(const CCommandContext& context, const QStringList&) { return context.Usage("play: not yet"); }
}
