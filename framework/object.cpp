/*
 * Answers run-time class questions by walking from a class record up its base pointers and
 * comparing addresses; a class counts as derived from itself, and a null class matches nothing.
 */
#include "object.h"

#include <cstring>

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
        if (c == base)
            return true;
    }
    return false;
}

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

bool CObject::IsKindOf(const CRuntimeClass* runtime_class) const {
    return runtime_class != nullptr && GetRuntimeClass()->IsDerivedFrom(runtime_class);
}
