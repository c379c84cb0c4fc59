#pragma once
// Owning pointer for GObjects (g_object_unref on release). GTK/WebKit code only.

#include <memory>

#include <glib-object.h>

namespace flipledger::platform {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference on an object that someone else owns.
template <class T>
GObjectPtr<T> ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace flipledger::platform
