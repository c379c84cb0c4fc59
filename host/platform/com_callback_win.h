#pragma once
// A COM object of one handler interface (an `Invoke` method and IUnknown) whose Invoke calls a
// C++ callable: the shape of every completion and event handler the web view takes.

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <utility>

namespace flipledger::platform {

template <class Interface, class Method>
class ComCallback;

template <class Interface, class Owner, class... Args>
class ComCallback<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> {
 public:
  template <class Function>
  class Object final : public Interface {
   public:
    explicit Object(Function function) : function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
      if (!out) return E_POINTER;
      if (id == __uuidof(IUnknown) || id == __uuidof(Interface)) {
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = --references_;
      if (left == 0) delete this;
      return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

   private:
    ~Object() = default;
    std::atomic<ULONG> references_{1};
    Function function_;
  };
};

// com_callback<ICoreWebView2...Handler>([](...) { return S_OK; }): the handler, held once.
template <class Interface, class Function>
Microsoft::WRL::ComPtr<Interface> com_callback(Function function) {
  using Wrapper = ComCallback<Interface, decltype(&Interface::Invoke)>;
  Microsoft::WRL::ComPtr<Interface> handler;
  handler.Attach(new typename Wrapper::template Object<Function>(std::move(function)));
  return handler;
}

}  // namespace flipledger::platform
