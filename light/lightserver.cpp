#include "light/lightserver.h"

#include "embed/registry.h"
#include "light/lightids.h"
#include "light/lighttypelib.h"


namespace light {

using embed::HRESULT;

HRESULT CLightServer::RegisterServer(const std::string& libraryPath)
{
    CLightTypeLib typeLib;
    if (!typeLib.Load() || libraryPath.empty())
        return embed::SELFREG_E_TYPELIB;
    if (!embed::WriteTypeLib({typeLib.LibId(), typeLib.Version(), typeLib.Name(),
                              typeLib.HelpFile(), libraryPath}))
        return embed::SELFREG_E_TYPELIB;

    embed::ClassRegistration ctrl;
    ctrl.clsid = kClsidLightCtrl;
    ctrl.progId = kProgIdLightCtrl;
    ctrl.userTypeName = kIdsLightCtrl;
    ctrl.libraryPath = libraryPath;
    ctrl.threadingModel = kThreadingModel;
    ctrl.miscStatus = kLightMiscStatus;
    ctrl.toolboxBitmap = libraryPath + ",1";
    ctrl.typeLibId = typeLib.LibId();
    ctrl.typeLibVersion = typeLib.Version();

    embed::ClassRegistration page;
    page.clsid = kClsidLightPropPage;
    page.progId = kProgIdLightPropPage;
    page.userTypeName = kIdsLightPropPage;
    page.libraryPath = libraryPath;
    page.threadingModel = kThreadingModel;

    for (const auto* c : {&ctrl, &page}) {
        if (!embed::WriteClass(*c) || !embed::WriteProgId(c->progId, c->clsid))
            return embed::SELFREG_E_CLASS;
    }
    return embed::S_OK;
}

HRESULT CLightServer::UnregisterServer()
{
    if (!embed::RemoveTypeLib(kLibIdLightLib, kLightLibVersion))
        return embed::SELFREG_E_TYPELIB;
    bool ok = true;
    // Both classes are removed even if the first one fails.
    ok = embed::RemoveClass(kClsidLightCtrl) && ok;
    ok = embed::RemoveProgId(kProgIdLightCtrl) && ok;
    ok = embed::RemoveClass(kClsidLightPropPage) && ok;
    ok = embed::RemoveProgId(kProgIdLightPropPage) && ok;
    return ok ? embed::S_OK : embed::SELFREG_E_CLASS;
}

} // namespace light
