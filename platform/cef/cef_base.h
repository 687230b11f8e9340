/*
 * Provides intrusive reference counting and the value types the engine-facing classes share. A
 * count lives inside the object: CefRefPtr calls AddRef when it takes a pointer and Release when
 * it lets go, and the Release that drops the count to zero deletes the object. Classes get there
 * either through CefBaseRefCounted with IMPLEMENT_REFCOUNTING, or through the
 * base::RefCountedThreadSafe template without virtual calls. CefString wraps a QString and
 * converts implicitly in both directions, so callers can mix Qt and standard strings.
 */
#pragma once
// Reference counting, smart pointer and string type shared by every engine-facing object.
// Counts are atomic: objects may be released on any thread.

#include <QString>
#include <QMetaType>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

class CefBaseRefCounted {
public:
    virtual void AddRef() const = 0;
    virtual bool Release() const = 0;
    virtual bool HasOneRef() const = 0;
    virtual bool HasAtLeastOneRef() const = 0;

protected:
    // Protected, so an object cannot be deleted through this interface; it goes away only through
    // its own Release.
    virtual ~CefBaseRefCounted() = default;
};

class CefRefCount {
public:
    void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference. The acquire-release order makes writes by threads that released earlier visible
    // before the object is deleted.
    bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
    bool HasAtLeastOneRef() const { return count_.load(std::memory_order_acquire) >= 1; }

private:
    // Starts at 0, not 1: the first CefRefPtr that takes a new object brings the count to 1. An
    // object that no pointer ever takes is not deleted by counting.
    mutable std::atomic<int> count_{0};
};

// Put this last in the class body, since it leaves the access level at private. ClassName must be
// the class that holds it, because Release casts to that type before deleting.
#define IMPLEMENT_REFCOUNTING(ClassName)                                   \
public:                                                                    \
    void AddRef() const override { ref_count_.AddRef(); }                  \
    bool Release() const override                                          \
    {                                                                      \
        if (ref_count_.Release()) {                                        \
            delete static_cast<const ClassName *>(this);                   \
            return true;                                                   \
        }                                                                  \
        return false;                                                      \
    }                                                                      \
    bool HasOneRef() const override { return ref_count_.HasOneRef(); }     \
    bool HasAtLeastOneRef() const override { return ref_count_.HasAtLeastOneRef(); } \
                                                                           \
private:                                                                   \
    CefRefCount ref_count_

#define DISALLOW_COPY_AND_ASSIGN(TypeName) \
    TypeName(const TypeName &) = delete;   \
    TypeName &operator=(const TypeName &) = delete

template <class T>
class CefRefPtr {
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) {}
    // Adds a reference of its own, so a freshly created object can be passed straight in.
    CefRefPtr(T *p) : ptr_(p) { if (ptr_) ptr_->AddRef(); }
    CefRefPtr(const CefRefPtr &o) : CefRefPtr(o.ptr_) {}
    // Takes over the reference the source held, so the count does not change.
    CefRefPtr(CefRefPtr &&o) noexcept : ptr_(o.ptr_) { o.ptr_ = nullptr; }
    template <class U>
    CefRefPtr(const CefRefPtr<U> &o) : CefRefPtr(o.get()) {}
    ~CefRefPtr() { if (ptr_) ptr_->Release(); }

    CefRefPtr &operator=(T *p)
    {
        // The new object gains its reference before the old one loses its own. On self-assignment
        // with a count of 1 the count goes 1, 2, 1; in the reverse order it would reach 0 and
        // delete the object.
        if (p) p->AddRef();
        T *old = ptr_;
        ptr_ = p;
        // Released last, when ptr_ already holds the new value, so a destructor that reaches back
        // to this pointer does not see the dying object.
        if (old) old->Release();
        return *this;
    }
    CefRefPtr &operator=(const CefRefPtr &o) { return *this = o.ptr_; }
    CefRefPtr &operator=(CefRefPtr &&o) noexcept
    {
        // Without this test a self-move would null the pointer and then release the object it
        // held.
        if (this != &o) {
            T *old = ptr_;
            ptr_ = o.ptr_;
            o.ptr_ = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    template <class U>
    CefRefPtr &operator=(const CefRefPtr<U> &o) { return *this = o.get(); }

    T *get() const { return ptr_; }
    T *operator->() const { return ptr_; }
    T &operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // Lets a CefRefPtr go where a raw pointer is expected. The raw pointer holds no reference and
    // is valid only while some CefRefPtr keeps the object.
    operator T *() const { return ptr_; }

private:
    T *ptr_ = nullptr;
};

namespace base {

// Traits decide where the object is deleted (for example on the main thread).
template <class T>
struct DefaultRefCountedThreadSafeTraits {
    static void Destruct(const T *p) { delete p; }
};

// T must derive from this class as RefCountedThreadSafe<T, ...>, because Release casts this to T
// and hands it to Traits::Destruct.
template <class T, class Traits = DefaultRefCountedThreadSafeTraits<T>>
class RefCountedThreadSafe {
public:
    void AddRef() const { count_.AddRef(); }
    bool Release() const
    {
        if (count_.Release()) {
            Traits::Destruct(static_cast<const T *>(this));
            return true;
        }
        return false;
    }
    bool HasOneRef() const { return count_.HasOneRef(); }
    bool HasAtLeastOneRef() const { return count_.HasAtLeastOneRef(); }

protected:
    RefCountedThreadSafe() = default;
    // Protected and not virtual: deletion has to go through T, which the cast in Release ensures.
    ~RefCountedThreadSafe() = default;

private:
    // Lets the default traits delete a T whose access rules name this base as a friend only
    // through the traits type.
    friend struct DefaultRefCountedThreadSafeTraits<T>;
    CefRefCount count_;
};

} // namespace base

// Text passed to and from the engine. Holds UTF-16 (as QString) and converts to UTF-8 and
// wide strings on demand.
class CefString {
public:
    CefString() = default;
    // A null pointer becomes an empty string instead of being passed on.
    CefString(const char *s) : s_(QString::fromUtf8(s ? s : "")) {}
    CefString(const wchar_t *s) : s_(s ? QString::fromWCharArray(s) : QString()) {}
    CefString(const std::string &s) : s_(QString::fromStdString(s)) {}
    CefString(const std::wstring &s) : s_(QString::fromStdWString(s)) {}
    CefString(const QString &s) : s_(s) {}

    std::string ToString() const { return s_.toStdString(); }
    std::wstring ToWString() const { return s_.toStdWString(); }
    QString toQString() const { return s_; }
    bool empty() const { return s_.isEmpty(); }
    size_t length() const { return size_t(s_.size()); }
    void clear() { s_.clear(); }

    operator std::string() const { return ToString(); }
    operator std::wstring() const { return ToWString(); }
    operator QString() const { return s_; }

    bool operator==(const CefString &o) const { return s_ == o.s_; }
    bool operator!=(const CefString &o) const { return s_ != o.s_; }
    // Needed for CefString to serve as a std::map key; the order is QString's own and is
    // case-sensitive.
    bool operator<(const CefString &o) const { return s_ < o.s_; }
    bool operator==(const char *o) const { return s_ == QString::fromUtf8(o); }
    bool operator!=(const char *o) const { return !(*this == o); }

private:
    QString s_;
};

inline uint qHash(const CefString &s, uint seed = 0) { return qHash(s.toQString(), seed); }

namespace std {
template <>
struct hash<CefString> {
    // Hashes the UTF-8 form. Equal strings convert to equal bytes, so the hash agrees with
    // operator==, at the cost of one conversion per lookup.
    size_t operator()(const CefString &s) const { return std::hash<std::string>()(s.ToString()); }
};
} // namespace std

struct CefRect {
    int x = 0, y = 0, width = 0, height = 0;
    CefRect() = default;
    CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
    bool operator==(const CefRect &o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

struct CefSize {
    int width = 0, height = 0;
};

struct CefPoint {
    int x = 0, y = 0;
};

typedef QString CefStringUTF16;
typedef std::string CefStringUTF8;

enum cef_process_id_t { PID_BROWSER, PID_RENDERER };
typedef cef_process_id_t CefProcessId;
