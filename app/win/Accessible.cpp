/*
 * Gives a window a name, a role and a live setting of its own for assistive technology, leaving
 * everything else to the system's standard object. makeAccessible() subclasses the window and
 * hands it the traits; when a client asks for the client area's object, accessibleProc() wraps the
 * system's proxy in a new TraitsOverProxy and returns that. The wrapper copies what it needs from
 * the traits, since a client may hold it after the window and its traits are gone.
 * raiseClientEvent() tells clients of a change, naming the same object.
 */
#include "win/Accessible.h"

#include "win/Text.h"

#include <commctrl.h>
#include <servprov.h>
#include <uiautomationcore.h>

#include <atomic>
#include <memory>

namespace
{

// UIA_LiveSettingPropertyId, which mingw-w64's headers lack.
constexpr PROPERTYID liveSettingProperty = 30135;

// The traits describe the window itself, so a question about one of its child elements must go on
// to the proxy.
bool isSelf(const VARIANT& child)
{
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The system's proxy for a window's client area with the traits over it. For
// a live region it is also UI Automation's element (IAccessibleEx), which
// gives the live setting: MSAA has no word for it.
class TraitsOverProxy final : public IAccessible,
                              public IEnumVARIANT,
                              public IServiceProvider,
                              public IAccessibleEx,
                              public IRawElementProviderSimple
{
public:
    // The enumerator is fetched once, here. If the proxy has none, m_children stays null and
    // QueryInterface() refuses IEnumVARIANT.
    TraitsOverProxy(ComRef<IAccessible> proxy, const AccessibleTraits& traits)
        : m_proxy(std::move(proxy)), m_role(traits.role), m_name(Widen(traits.name)),
          m_live(traits.live)
    {
        // AccessibleChildren asks for the enumerator first: the proxy's lists
        // the child windows, which its child ids do not reach.
        m_proxy->QueryInterface(__uuidof(IEnumVARIANT), m_children.putVoid());
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        // IUnknown and IDispatch are reached through several bases, so one path is fixed for them:
        // COM compares IUnknown pointers to tell whether two interfaces belong to one object. The
        // casts matter too, as each base has its own address within the object.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible))
            *object = static_cast<IAccessible*>(this);
        else if (iid == __uuidof(IEnumVARIANT) && m_children)
            *object = static_cast<IEnumVARIANT*>(this);
        else if (iid == __uuidof(IServiceProvider))
            *object = static_cast<IServiceProvider*>(this);
        else if (iid == __uuidof(IAccessibleEx) && m_live != Liveness::Off)
            *object = static_cast<IAccessibleEx*>(this);
        else if (iid == __uuidof(IRawElementProviderSimple) && m_live != Liveness::Off)
            *object = static_cast<IRawElementProviderSimple*>(this);
        else
            return E_NOINTERFACE;
        // The caller gets a reference of its own and must release it.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the member is gone once the object deletes itself.
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        // IDispatch goes whole to the proxy, so the ids it gives out are also interpreted by it.
        return m_proxy->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return m_proxy->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override
    {
        return m_proxy->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* badArgument) override
    {
        return m_proxy->Invoke(id, iid, locale, flags, parameters, result, exception, badArgument);
    }

    // IAccessible: the name and the role are the traits', the rest the proxy's.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        // An empty name in the traits means they give none, and the proxy's own name stands.
        if (!isSelf(child) || m_name.empty()) return m_proxy->get_accName(child, name);
        *name = SysAllocString(m_name.c_str());
        // The string now belongs to the caller, who frees it.
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        if (!isSelf(child)) return m_proxy->get_accRole(child, role);
        role->vt = VT_I4;
        role->lVal = m_role;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        return m_proxy->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override
    {
        return m_proxy->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return m_proxy->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return m_proxy->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        return m_proxy->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return m_proxy->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return m_proxy->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override
    {
        return m_proxy->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return m_proxy->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override
    {
        return m_proxy->get_accFocus(child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return m_proxy->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return m_proxy->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override
    {
        return m_proxy->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                          VARIANT child) override
    {
        return m_proxy->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override
    {
        return m_proxy->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG left, LONG top, VARIANT* child) override
    {
        return m_proxy->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return m_proxy->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return m_proxy->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return m_proxy->put_accValue(child, value);
    }

    // IEnumVARIANT
    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* children, ULONG* fetched) override
    {
        // These four need no null check: a client gets this interface only from QueryInterface(),
        // which withholds it when there is no enumerator.
        return m_children->Next(count, children, fetched);
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override { return m_children->Skip(count); }
    HRESULT STDMETHODCALLTYPE Reset() override { return m_children->Reset(); }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) override
    {
        return m_children->Clone(copy);
    }

    // IServiceProvider: UI Automation's proxy asks for IAccessibleEx here.
    HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID iid, void** object) override
    {
        // Answered only for a live region, in line with QueryInterface(), which then also adds the
        // caller's reference. Without a live setting the service is refused, and UI Automation
        // works from the plain IAccessible.
        if (service == __uuidof(IAccessibleEx) && m_live != Liveness::Off)
            return QueryInterface(iid, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }

    // IAccessibleEx: one element, without children of its own.
    HRESULT STDMETHODCALLTYPE GetObjectForChild(LONG, IAccessibleEx** element) override
    {
        *element = nullptr;
        // Success with a null element says that the child has no IAccessibleEx, which is not an
        // error.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIAccessiblePair(IAccessible** object, LONG* child) override
    {
        *object = static_cast<IAccessible*>(this);
        // The object handed out is this one, so the reference is added by hand, as no
        // QueryInterface() does it here.
        AddRef();
        *child = CHILDID_SELF;
        return S_OK;
    }
    // Without one, the proxy compares the objects' fields.
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** id) override
    {
        *id = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ConvertReturnedElement(IRawElementProviderSimple*,
                                                     IAccessibleEx** element) override
    {
        *element = nullptr;
        return E_NOTIMPL;
    }

    // IRawElementProviderSimple: the live setting; every other property is
    // left to the proxy (VT_EMPTY).
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override
    {
        *options = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider |
                                                ProviderOptions_UseComThreading);
        // UseComThreading has UI Automation keep to COM's apartment rules when it calls this
        // object.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** pattern) override
    {
        *pattern = nullptr;
        // Success with null means that the control pattern is not supported.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* value) override
    {
        value->vt = VT_EMPTY;
        if (property == liveSettingProperty) {
            value->vt = VT_I4;
            // The enumerator's number goes out unchanged, so Liveness has to keep UI Automation's
            // own numbering: off 0, polite 1, assertive 2.
            value->lVal = static_cast<LONG>(m_live);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) override
    {
        *host = nullptr;
        return S_OK;
    }

private:
    // Private, so that only Release() can end the object; it cannot live on the stack or in a
    // unique_ptr.
    ~TraitsOverProxy() = default;

    // Starts at one, the reference of whoever created the object.
    std::atomic<ULONG> m_references{1};
    ComRef<IAccessible> m_proxy;
    ComRef<IEnumVARIANT> m_children;
    const LONG m_role;
    const std::wstring m_name;
    const Liveness m_live;
};

// Runs ahead of the window's own procedure. `data` is the traits pointer that makeAccessible()
// stored, valid until WM_NCDESTROY.
LRESULT CALLBACK accessibleProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                UINT_PTR id, DWORD_PTR data)
{
    const auto* traits = reinterpret_cast<const AccessibleTraits*>(data);
    // OBJID_CLIENT is negative (-4), and in a 64-bit lParam it may arrive with or without its sign
    // extended; cut to 32 bits, both forms compare equal. Requests for other objects, such as the
    // title bar, go on to the default handling.
    if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_CLIENT) {
        ComRef<IAccessible> proxy;
        // If the system gives no proxy, the message falls through to DefSubclassProc(), and the
        // window answers as it would without traits.
        if (SUCCEEDED(CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible),
                                                proxy.putVoid()))) {
            const ComRef<TraitsOverProxy> object(new TraitsOverProxy(std::move(proxy), *traits));
            // The result stands for the object in the client's process and must be returned as it
            // is. LresultFromObject() sees to the references it needs, so the local one can go at
            // the end of this block.
            return LresultFromObject(__uuidof(IAccessible), wParam,
                                     static_cast<IAccessible*>(object.get()));
        }
    } else if (message == WM_NCDESTROY) {
        // The last message a window gets, so the subclass comes off and the traits are freed here.
        // DefSubclassProc() below still passes the message on, and nothing after this point reads
        // the traits.
        RemoveWindowSubclass(window, &accessibleProc, id);
        const std::unique_ptr<const AccessibleTraits> freed(traits);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

// Call it on the window's own thread, as SetWindowSubclass() does not work across threads, and
// once per window, since the procedure and id 0 identify the subclass. Should the subclassing
// fail, `owned` frees the traits and the window keeps its standard object.
void makeAccessible(HWND window, AccessibleTraits traits)
{
    auto owned = std::make_unique<AccessibleTraits>(std::move(traits));
    if (SetWindowSubclass(window, &accessibleProc, 0, reinterpret_cast<DWORD_PTR>(owned.get())))
        owned.release(); // the window's now: freed as it goes
}

void raiseClientEvent(HWND window, DWORD event)
{
    // The ids are those accessibleProc() answers for, so a client that follows the event up with
    // WM_GETOBJECT reaches the object with the traits.
    NotifyWinEvent(event, window, OBJID_CLIENT, CHILDID_SELF);
}
