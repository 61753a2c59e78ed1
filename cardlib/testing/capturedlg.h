#pragma once
// A main dialog for tests: records every SetFieldText (from any thread) and
// installs itself as g_pMainDlg for its lifetime.
#include "cardlib/maindlg.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace cardlib::testing {

class CCaptureDlg : public CMainDlgCore {
public:
    CCaptureDlg() : m_pPrevious(g_pMainDlg) { g_pMainDlg = this; }
    ~CCaptureDlg() override
    {
        if (g_pMainDlg == this)
            g_pMainDlg = m_pPrevious;
    }

    void SetFieldText(int id, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.emplace_back(id, text);
    }

    // Every text set, in order.
    std::vector<std::pair<int, std::string>> All() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }
    // The texts set into one field, in order.
    std::vector<std::string> Texts(int id) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> texts;
        for (const auto& entry : m_texts)
            if (entry.first == id)
                texts.push_back(entry.second);
        return texts;
    }
    // The field's current text ("" when never set).
    std::string Last(int id) const
    {
        std::vector<std::string> texts = Texts(id);
        return texts.empty() ? std::string() : texts.back();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.clear();
    }

private:
    CMainDlgCore* m_pPrevious;
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_texts;
};

} // namespace cardlib::testing
