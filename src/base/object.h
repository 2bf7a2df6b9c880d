// Root of the engine's reference-counted classes.
#ifndef VESKAR_BASE_OBJECT_H
#define VESKAR_BASE_OBJECT_H

#include <cstdint>

namespace base {

// Counts holders; starts at 0.  The holder that drops the last reference
// calls destroy(), which deletes through the virtual destructor.
class Object {
public:
    Object() : refCount(0) {}
    Object(const Object&) : refCount(0) {}  // a copy has its own holders
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() {}

    void incRef() { ++refCount; }
    // Drops one reference; destroys the object when it was the last.
    void decRef() {
        if (--refCount == 0) {
            destroy();
        }
    }
    int32_t getRefCount() const { return refCount; }

    virtual void destroy() { delete this; }

    static void destroy(Object* o) {
        if (o != nullptr) {
            o->destroy();
        }
    }

private:
    int32_t refCount;
};

// A counted reference to a base::Object, for holders that prefer not to
// write the increment and release themselves.
template <class T>
class Ref {
public:
    Ref() : p(nullptr) {}
    Ref(T* q) : p(q) { if (p) p->incRef(); }
    Ref(const Ref& r) : p(r.p) { if (p) p->incRef(); }
    Ref(Ref&& r) noexcept : p(r.p) { r.p = nullptr; }
    ~Ref() { if (p) p->decRef(); }
    Ref& operator=(const Ref& r) { reset(r.p); return *this; }
    Ref& operator=(Ref&& r) noexcept {
        if (this != &r) {
            T* old = p;
            p = r.p;
            r.p = nullptr;
            if (old) old->decRef();
        }
        return *this;
    }
    // Takes the new reference before releasing the old one.
    void reset(T* q = nullptr) {
        if (q) q->incRef();
        T* old = p;
        p = q;
        if (old) old->decRef();
    }
    T* get() const { return p; }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    explicit operator bool() const { return p != nullptr; }

private:
    T* p;
};

} // namespace base

#endif
