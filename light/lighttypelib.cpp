#include "light/lighttypelib.h"

#include "light/lightids.h"

#include <QFile>

namespace light {

bool CLightTypeLib::Load()
{
    m_entries.clear();
    QFile file(QString::fromLatin1(kResourcePath));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        std::string line = file.readLine().trimmed().toStdString();
        if (line.empty() || line[0] == '#')
            continue;
        auto eq = line.find('=');
        if (eq != std::string::npos)
            m_entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
    m_strName = Entry("library.name");
    m_strLibId = Entry("library.uuid");
    m_strVersion = Entry("library.version");
    m_strHelpFile = Entry("library.helpfile");
    m_strHelpString = Entry("library.helpstring");
    return m_strName == "LightLib" && m_strLibId == kLibIdLightLib &&
           m_strVersion == kLightLibVersion &&
           Entry("coclass.Light.uuid") == kClsidLightCtrl;
}

std::string CLightTypeLib::Entry(const std::string& key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? std::string() : it->second;
}

} // namespace light
