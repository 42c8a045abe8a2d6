// Programs started with the user's session on Windows: shortcuts in the Startup folder.
#include "platform.h"

#include <string>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace ordalix::platform {

namespace {

// Holds one COM interface pointer and calls Release when the scope ends, if it was ever set, so
// any failed step in createShortcut's chain leaks nothing.
template <typename T> struct Released {
    T* p = nullptr;
    ~Released() {
        if (p)
            p->Release();
    }
};

} // namespace

Path startupFolder() {
    PWSTR path = nullptr;
    Path folder;
    // KF_FLAG_CREATE makes the Startup folder if it is missing; on failure the returned Path stays
    // empty.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_CREATE, nullptr, &path)) && path)
        folder.assign(reinterpret_cast<const char16_t*>(path), std::wcslen(path));
    ::CoTaskMemFree(path);
    return folder;
}

bool createShortcut(const Path& link, const Path& target, const std::u16string& arguments) {
    // Only a successful initialisation, including S_FALSE for an apartment already set up, is
    // balanced by CoUninitialize below; a thread in another apartment mode fails here and is left
    // as it was.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool made = false;
    {
        // The inner block ends before CoUninitialize, so both interfaces are released while COM is
        // still initialised.
        Released<IShellLinkW> shortcut;
        Released<IPersistFile> file;
        const std::wstring wideTarget(target.begin(), target.end());
        const std::wstring wideArguments(arguments.begin(), arguments.end());
        const std::wstring wideLink(link.begin(), link.end());
        // The shortcut starts in the target's own folder: "C:\\App\\run.exe" gives "C:\\App". A
        // target with no backslash gives npos, and substr keeps the whole target.
        const std::wstring folder = wideTarget.substr(0, wideTarget.find_last_of(L'\\'));
        // && stops at the first failed call, and made stays false. The program starts minimised
        // without taking focus.
        made =
            SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkW, reinterpret_cast<void**>(&shortcut.p))) &&
            SUCCEEDED(shortcut.p->SetPath(wideTarget.c_str())) &&
            SUCCEEDED(shortcut.p->SetArguments(wideArguments.c_str())) &&
            SUCCEEDED(shortcut.p->SetWorkingDirectory(folder.c_str())) &&
            SUCCEEDED(shortcut.p->SetShowCmd(SW_SHOWMINNOACTIVE)) &&
            SUCCEEDED(
                shortcut.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))) &&
            SUCCEEDED(file.p->Save(wideLink.c_str(), TRUE));
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return made;
}

} // namespace ordalix::platform
