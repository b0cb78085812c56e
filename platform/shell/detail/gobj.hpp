// Small owners for GLib objects, strings, errors and signal connections.
#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

namespace vn::shell::detail {

// Holds one reference of a GObject.
template <class T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return).
    static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
    // Adds a reference of its own.
    static GObjectPtr ref(T* p) {
        // g_object_ref rejects null, so a null pointer is wrapped as an empty owner.
        if (p) g_object_ref(p);
        return GObjectPtr(p);
    }
    GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
        if (p_) g_object_ref(p_);
    }
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // The parameter is by value, so one operator serves copies and moves. After the swap it holds
    // the old object and releases it on return; assigning an owner to itself leaves the count
    // unchanged.
    GObjectPtr& operator=(GObjectPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GObjectPtr() { reset(); }
    // The member is cleared before the unref, because dropping the last reference can run code
    // that reaches this owner again. A second reset does nothing.
    void reset() {
        if (auto* p = std::exchange(p_, nullptr)) g_object_unref(p);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    // Adds no reference, and is private so that callers have to choose between adopt and ref.
    explicit GObjectPtr(T* p) : p_(p) {}
    T* p_ = nullptr;
};

// Frees its string with g_free, which accepts null, so pass only memory from GLib's allocator. Not
// copyable, as two owners would free it twice.
class GCharPtr {
  public:
    explicit GCharPtr(gchar* s = nullptr) : s_(s) {}
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(s_); }
    const gchar* get() const { return s_; }
    std::string str() const { return s_ ? std::string(s_) : std::string(); }

  private:
    gchar* s_;
};

class GErrorPtr {
  public:
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() {
        if (e_) g_error_free(e_);
    }
    // GLib wants the location to hold null when a call starts, and nothing here frees an earlier
    // error, so do not reuse it once it is set.
    GError** out() { return &e_; }
    GError* get() const { return e_; }
    std::string message() const { return e_ && e_->message ? e_->message : "unknown error"; }
    explicit operator bool() const { return e_ != nullptr; }

  private:
    GError* e_ = nullptr;
};

// One signal handler, disconnected when this goes (if its instance still lives).
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        // GLib nulls instance_ when the object goes, which turns a later disconnect into a no-op.
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& o) noexcept { *this = std::move(o); }
    SignalConnection& operator=(SignalConnection&& o) noexcept {
        if (this != &o) {
            disconnect();
            if (o.instance_) {
                // The weak pointer is registered by the address of the member, so a move has to
                // unregister the old address and register the new one. Otherwise GLib would later
                // write into the moved-from object.
                g_object_remove_weak_pointer(G_OBJECT(o.instance_), &o.instance_);
                instance_ = std::exchange(o.instance_, nullptr);
                id_ = std::exchange(o.id_, 0);
                g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
            }
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }
    void disconnect() {
        if (instance_) {
            g_signal_handler_disconnect(instance_, id_);
            g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
            instance_ = nullptr;
        }
    }

  private:
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

}  // namespace vn::shell::detail
