// The system's WebBrowser control, hosted in a minimal OLE container of our
// own: a client site that activates the control in place in a child window,
// a frame that offers no menus or tool space, a UI handler that turns off
// scroll bars and the context menu, and an event sink for the navigated
// event. Drops are refused through the control's own switch.
//
// Every COM method and window procedure here catches whatever may be thrown:
// a C++ exception must not unwind into the control or the window system.
//
// Also the banner's platform on Windows (web_view.h): the build's address,
// the apartment and the view.
#include "banner/web_view_win32.h"

#include <windows.h>
// windows.h first
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <mshtml.h>
#include <ocidl.h>
#include <ole2.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "banner/banner_address.h"
#include "banner/web_view.h"
#include "text/utf.h"
#include "ui/module_win32.h"
#include "ui/widgets.h"

namespace qz_banner {

namespace {

using qztext::Narrow;
using qztext::Wide;
using ui::win32::ThisModule;

template <class T>
void SafeRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

// The one owner of OLE on this thread, for the banner's apartment and for
// each view: OleInitialize on construction, balanced on destruction. An
// apartment that is already single-threaded counts once more (S_FALSE) and
// is balanced the same way; a multithreaded one (RPC_E_CHANGED_MODE) is
// refused and left alone.
class OleApartment {
 public:
  OleApartment() : hr_(OleInitialize(nullptr)) {}
  ~OleApartment() {
    if (SUCCEEDED(hr_)) OleUninitialize();
  }
  OleApartment(const OleApartment&) = delete;
  OleApartment& operator=(const OleApartment&) = delete;
  bool Joined() const { return SUCCEEDED(hr_); }

 private:
  HRESULT hr_;
};

// The container side of the control. Reference counted as COM wants; the
// view holds one reference and Detach() cuts it loose from the control.
class Container final : public IOleClientSite,
                        public IOleInPlaceSite,
                        public IOleInPlaceFrame,
                        public IDocHostUIHandler {
 public:
  explicit Container(HWND host) : host_(host) {}

  void Detach() { host_ = nullptr; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
      *ppv = static_cast<IOleClientSite*>(this);
    } else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite) {
      *ppv = static_cast<IOleInPlaceSite*>(this);
    } else if (riid == IID_IOleInPlaceUIWindow || riid == IID_IOleInPlaceFrame) {
      *ppv = static_cast<IOleInPlaceFrame*>(this);
    } else if (riid == IID_IDocHostUIHandler) {
      *ppv = static_cast<IDocHostUIHandler*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** ppmk) override {
    if (ppmk) *ppmk = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** pp) override {
    if (pp) *pp = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (for the site and the frame alike)
  STDMETHODIMP GetWindow(HWND* phwnd) override {
    if (!phwnd) return E_POINTER;
    *phwnd = host_;
    return host_ ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return host_ ? S_OK : S_FALSE; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                LPRECT lprcPosRect, LPRECT lprcClipRect,
                                LPOLEINPLACEFRAMEINFO lpFrameInfo) override {
    try {
      if (ppFrame) {
        *ppFrame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
      }
      if (ppDoc) *ppDoc = nullptr;
      RECT rc{0, 0, 0, 0};
      if (host_) GetClientRect(host_, &rc);
      if (lprcPosRect) *lprcPosRect = rc;
      if (lprcClipRect) *lprcClipRect = rc;
      if (lpFrameInfo) {
        lpFrameInfo->fMDIApp = FALSE;
        lpFrameInfo->hwndFrame = host_ ? GetAncestor(host_, GA_ROOT) : nullptr;
        lpFrameInfo->haccel = nullptr;
        lpFrameInfo->cAccelEntries = 0;
      }
      return S_OK;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow / IOleInPlaceFrame: no tool space, no menus.
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return OLE_E_INVALIDRECT; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }  // frame and UI handler
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDocHostUIHandler: no context menu, no scroll bars, no 3-D border.
  STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
    return S_OK;  // handled: nothing is shown
  }
  STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override {
    if (!info || info->cbSize < sizeof(DOCHOSTUIINFO)) return E_INVALIDARG;
    info->dwFlags = DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_NO3DBORDER;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    info->pchHostCss = nullptr;
    info->pchHostNS = nullptr;
    return S_OK;
  }
  STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                      IOleInPlaceUIWindow*) override {
    return S_FALSE;
  }
  STDMETHODIMP HideUI() override { return S_OK; }
  STDMETHODIMP UpdateUI() override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
  STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD) override {
    if (key) *key = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetExternal(IDispatch** out) override {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override {
    if (out) *out = nullptr;
    return S_FALSE;
  }

 private:
  ~Container() = default;
  std::atomic<ULONG> refs_{1};
  HWND host_;
};

// Receives the control's DWebBrowserEvents2 and raises the navigated event.
class EventSink final : public IDispatch {
 public:
  void SetHandler(std::function<void()> h) { navigated_ = std::move(h); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ti) override {
    if (ti) *ti = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    try {
      if (id == DISPID_NAVIGATECOMPLETE2 && navigated_) {
        AddRef();  // the handler may dispose of the view
        const std::function<void()> handler = navigated_;
        handler();
        Release();
      }
    } catch (...) {
      // Nothing may unwind into the control.
    }
    return S_OK;
  }

 private:
  ~EventSink() = default;
  std::atomic<ULONG> refs_{1};
  std::function<void()> navigated_;
};

constexpr wchar_t kHostClass[] = L"QzBannerHost";

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    return DefWindowProcW(hwnd, msg, wp, lp);
  } catch (...) {
    return 0;
  }
}

bool RegisterHostClass(HINSTANCE inst) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(inst, kHostClass, &wc)) return true;
  wc.lpfnWndProc = HostProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kHostClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The source of the current document, as the document saves itself, or its
// markup when it cannot.
std::string DocumentSource(IWebBrowser2* browser) {
  IDispatch* disp = nullptr;
  if (FAILED(browser->get_Document(&disp)) || !disp) return {};
  std::string text;
  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(disp->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    IStream* stream = nullptr;
    if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) {
      HGLOBAL mem = nullptr;
      if (SUCCEEDED(persist->Save(stream, FALSE)) &&
          SUCCEEDED(GetHGlobalFromStream(stream, &mem))) {
        STATSTG st{};
        const size_t size =
            SUCCEEDED(stream->Stat(&st, STATFLAG_NONAME)) ? size_t(st.cbSize.QuadPart) : 0;
        if (const auto* p = static_cast<const unsigned char*>(GlobalLock(mem))) {
          if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
            text =
                Narrow(std::wstring_view(reinterpret_cast<const wchar_t*>(p + 2), (size - 2) / 2));
          } else if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            text.assign(reinterpret_cast<const char*>(p + 3), size - 3);
          } else {
            text.assign(reinterpret_cast<const char*>(p), size);
          }
          GlobalUnlock(mem);
        }
      }
      stream->Release();
    }
    persist->Release();
  }
  if (text.empty()) {
    IHTMLDocument3* doc3 = nullptr;
    if (SUCCEEDED(disp->QueryInterface(IID_IHTMLDocument3, reinterpret_cast<void**>(&doc3)))) {
      IHTMLElement* root = nullptr;
      if (SUCCEEDED(doc3->get_documentElement(&root)) && root) {
        BSTR html = nullptr;
        if (SUCCEEDED(root->get_outerHTML(&html)) && html) {
          text = Narrow(std::wstring_view(html, SysStringLen(html)));
          SysFreeString(html);
        }
        root->Release();
      }
      doc3->Release();
    }
  }
  disp->Release();
  return text;
}

class SystemWebView final : public WebView {
 public:
  ~SystemWebView() override { Dispose(); }

  bool Create(HWND parent, ui::Rect b) {
    if (!ole_.Joined()) return false;
    HINSTANCE inst = ThisModule();
    if (!RegisterHostClass(inst)) return false;
    host_ = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, b.x, b.y,
                            b.width, b.height, parent, nullptr, inst, nullptr);
    if (!host_) return false;
    container_ = new Container(host_);
    sink_ = new EventSink();

    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&object_))))
      return false;
    if (FAILED(object_->SetClientSite(static_cast<IOleClientSite*>(container_)))) return false;
    OleSetContainedObject(object_, TRUE);
    RECT rc{0, 0, b.width, b.height};
    if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                               static_cast<IOleClientSite*>(container_), 0, host_, &rc)))
      return false;
    if (FAILED(object_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_))))
      return false;
    browser_->put_RegisterAsDropTarget(VARIANT_FALSE);
    IOleInPlaceObject* inplace = nullptr;
    if (SUCCEEDED(
            object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inplace)))) {
      inplace->SetObjectRects(&rc, &rc);
      inplace->Release();
    }
    IConnectionPointContainer* cpc = nullptr;
    if (SUCCEEDED(browser_->QueryInterface(IID_IConnectionPointContainer,
                                           reinterpret_cast<void**>(&cpc)))) {
      if (SUCCEEDED(cpc->FindConnectionPoint(DIID_DWebBrowserEvents2, &point_)) && point_) {
        if (FAILED(point_->Advise(sink_, &cookie_))) {
          cookie_ = 0;
          SafeRelease(point_);
        }
      }
      cpc->Release();
    }
    return true;
  }

  void Navigate(const std::string& url) override {
    url_ = url;
    NavigateTo(0);
  }

  void ReloadCompletely() override {
    if (!browser_) return;
    VARIANT level;
    VariantInit(&level);
    level.vt = VT_I4;
    level.lVal = REFRESH_COMPLETELY;
    // Without a document (the first request failed before any page came)
    // there is nothing to refresh: ask the server again instead.
    if (FAILED(browser_->Refresh2(&level)))
      NavigateTo(navNoHistory | navNoReadFromCache | navNoWriteToCache);
  }

  bool LoadingComplete() const override {
    if (!browser_) return false;
    READYSTATE state = READYSTATE_UNINITIALIZED;
    return SUCCEEDED(browser_->get_ReadyState(&state)) && state == READYSTATE_COMPLETE;
  }

  std::string PageSource() const override { return browser_ ? DocumentSource(browser_) : ""; }

  void SetVisible(bool visible) override {
    if (host_) ShowWindow(host_, visible ? SW_SHOWNA : SW_HIDE);
  }

  void SetNavigatedHandler(std::function<void()> handler) override {
    if (sink_) sink_->SetHandler(std::move(handler));
  }

 private:
  void NavigateTo(long flags) {
    if (!browser_ || url_.empty()) return;
    const std::wstring wide = Wide(url_);
    BSTR url = SysAllocString(wide.c_str());
    if (!url) return;
    VARIANT vflags, empty;
    VariantInit(&vflags);
    VariantInit(&empty);
    if (flags) {
      vflags.vt = VT_I4;
      vflags.lVal = flags;
    }
    browser_->Navigate(url, &vflags, &empty, &empty, &empty);
    SysFreeString(url);
  }

  void Dispose() {
    if (sink_) sink_->SetHandler(nullptr);
    if (point_) {
      if (cookie_) point_->Unadvise(cookie_);
      SafeRelease(point_);
    }
    if (browser_) browser_->Stop();
    SafeRelease(browser_);
    if (object_) {
      IOleInPlaceObject* inplace = nullptr;
      if (SUCCEEDED(
              object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inplace)))) {
        inplace->InPlaceDeactivate();
        inplace->Release();
      }
      object_->Close(OLECLOSE_NOSAVE);
      object_->SetClientSite(nullptr);
      SafeRelease(object_);
    }
    if (container_) container_->Detach();
    SafeRelease(container_);
    SafeRelease(sink_);
    if (host_) {
      DestroyWindow(host_);
      host_ = nullptr;
    }
  }

  OleApartment ole_;  // first in, last out
  HWND host_ = nullptr;
  Container* container_ = nullptr;
  EventSink* sink_ = nullptr;
  IOleObject* object_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
  std::string url_;
};

}  // namespace

std::unique_ptr<WebView> CreateSystemWebView(intptr_t parent, ui::Rect bounds) {
  try {
    auto view = std::make_unique<SystemWebView>();
    if (!view->Create(reinterpret_cast<HWND>(parent), bounds)) return nullptr;
    return view;
  } catch (...) {
    return nullptr;
  }
}

namespace banner_platform {

std::string BaseUrl() { return BannerBaseUrl(); }

std::shared_ptr<void> EnterViewApartment() {
  auto apartment = std::make_shared<OleApartment>();
  if (!apartment->Joined()) return nullptr;
  return apartment;
}

std::unique_ptr<WebView> CreateView(const ui::Form& form, ui::Rect bounds) {
  return CreateSystemWebView(form.Handle(), bounds);
}

}  // namespace banner_platform

}  // namespace qz_banner
