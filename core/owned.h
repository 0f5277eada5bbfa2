#pragma once

#include <memory>

namespace core {

/// Frees what a C library handed over with that library's own function.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

/// Owns one object of a C library (a directory listing, a checksum, a GLib
/// string, a GObject...), freed with `Free` on every path out. The one way
/// the program holds such objects; descriptors are Fd's.
template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace core
