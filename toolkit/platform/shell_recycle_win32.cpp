// The shell's delete to the recycle bin, with a word on each item before it goes.
#include "shell_recycle_win32.h"

#include <windows.h>

#include <shobjidl.h>

namespace ordalix::platform::win32 {

namespace {

// Told by the shell before each item goes: an item it would not recycle is stopped there.
class RecycleOnly final : public IFileOperationProgressSink {
public:
    // Set when any item was about to be deleted outside the bin. recycleThroughShell reads it
    // after PerformOperations to answer WouldDelete.
    bool refused = false;

    // Only IUnknown and the progress sink are offered. Any other interface gets E_NOINTERFACE with
    // the out pointer cleared.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IFileOperationProgressSink) {
            *object = static_cast<IFileOperationProgressSink*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; } // on the stack

    // Without TSF_DELETE_RECYCLE_IF_POSSIBLE the item would be deleted for good. Returning E_ABORT
    // stops that item before it is touched.
    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
        if (flags & TSF_DELETE_RECYCLE_IF_POSSIBLE)
            return S_OK;
        refused = true;
        return E_ABORT;
    }

    // The remaining callbacks all answer S_OK, so only deletes are judged.
    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT,
                                             IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT, IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                          IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

private:
    // Starts at 1 for the stack owner. Release never frees the object, so the count only balances
    // the shell's AddRef calls while sink is in scope.
    ULONG m_references = 1;
};

// COM for this thread while the call lasts: the run's threads have none of their own.
class ComScope {
public:
    // Asks for a single-threaded apartment. CoUninitialize pairs only a successful call, and that
    // includes S_FALSE when the thread already had the same model.
    ComScope() : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(m_result))
            ::CoUninitialize();
    }
    // A thread already in another apartment model can still use the shell.
    bool usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }

private:
    HRESULT m_result;
};

// Releases the held interface at scope end, so every early return below drops the operation and
// the item. p is filled by the creating call through &p.
template <typename T> struct Released {
    T* p = nullptr;
    ~Released() {
        if (p)
            p->Release();
    }
};

// These results mean the shell cannot do the work here at all. They are kept apart from ordinary
// failures and reported as Unavailable.
bool notImplemented(HRESULT result) {
    return result == E_NOTIMPL || result == REGDB_E_CLASSNOTREG || result == E_NOINTERFACE;
}

} // namespace

// Steps in order: enter COM, create the operation, set its flags, parse the path into an item,
// queue the delete with the sink, then run it. Failed leaves a Win32 code in GetLastError, and
// WouldDelete means the item would have skipped the bin.
ShellRecycle recycleThroughShell(const std::wstring& fullPath) {
    const ComScope com;
    if (!com.usable())
        return ShellRecycle::Unavailable;
    Released<IFileOperation> operation;
    HRESULT result = ::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL,
                                        IID_IFileOperation, reinterpret_cast<void**>(&operation.p));
    if (FAILED(result))
        return ShellRecycle::Unavailable;
    // No questions and no error boxes; FOFX_RECYCLEONDELETE asks for the bin where the volume
    // has one, and the sink hears of every item that would not go there.
    result =
        operation.p->SetOperationFlags(FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT |
                                       FOF_NOERRORUI | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE);
    // Other failures of SetOperationFlags are let through; only an unsupported call counts as
    // unavailable.
    if (notImplemented(result))
        return ShellRecycle::Unavailable;
    Released<IShellItem> item;
    result = ::SHCreateItemFromParsingName(fullPath.c_str(), nullptr, IID_IShellItem,
                                           reinterpret_cast<void**>(&item.p));
    // Every parse failure is reported as a missing file, whatever the HRESULT.
    if (FAILED(result)) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return ShellRecycle::Failed;
    }
    RecycleOnly sink;
    result = operation.p->DeleteItem(item.p, &sink);
    if (notImplemented(result))
        return ShellRecycle::Unavailable;
    // PerformOperations runs only when queuing worked, and result then holds its outcome.
    if (SUCCEEDED(result))
        result = operation.p->PerformOperations();
    // Checked before result and the aborted flag, so a refused item reports WouldDelete whatever
    // those say.
    if (sink.refused)
        return ShellRecycle::WouldDelete;
    if (notImplemented(result))
        return ShellRecycle::Unavailable;
    // The aborted flag is read besides result, so either one makes the call Failed. aborted stays
    // FALSE if the query itself fails.
    BOOL aborted = FALSE;
    operation.p->GetAnyOperationsAborted(&aborted);
    // A Win32-facility HRESULT gives back its code: 0x80070005 sets 5. Any other failure, or a
    // success with aborted set, sets ERROR_CANCELLED.
    if (FAILED(result) || aborted) {
        ::SetLastError(FAILED(result) && HRESULT_FACILITY(result) == FACILITY_WIN32
                           ? HRESULT_CODE(result)
                           : ERROR_CANCELLED);
        return ShellRecycle::Failed;
    }
    return ShellRecycle::Done;
}

} // namespace ordalix::platform::win32
