#pragma once
// The library's type library resource (":/light/LightLib.tlb") as read for
// registration. A library built without the resource has none to register.
#include <map>
#include <string>

namespace light {

class CLightTypeLib {
public:
    // Reads the resource; false when it is missing, or when it does not
    // describe LightLib 1.0 under the library's own type library id.
    bool Load();

    const std::string& Name() const { return m_strName; }
    const std::string& LibId() const { return m_strLibId; }
    const std::string& Version() const { return m_strVersion; }
    const std::string& HelpFile() const { return m_strHelpFile; }
    const std::string& HelpString() const { return m_strHelpString; }
    // Any entry of the resource by its key ("coclass.Light.uuid"); empty if absent.
    std::string Entry(const std::string& key) const;

    static constexpr const char* kResourcePath = ":/light/LightLib.tlb";

private:
    std::map<std::string, std::string> m_entries;
    std::string m_strName;
    std::string m_strLibId;
    std::string m_strVersion;
    std::string m_strHelpFile;
    std::string m_strHelpString;
};

} // namespace light
