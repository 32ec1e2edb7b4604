// Root of the class hierarchy: run-time class information without dynamic
// creation or serialization.
#ifndef ZEPHRAN_FRAMEWORK_OBJECT_H
#define ZEPHRAN_FRAMEWORK_OBJECT_H

// The address of this record is the identity of the class; name and size take no part in
// comparisons.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    // nullptr in CObject's record, which ends the walk in IsDerivedFrom.
    const CRuntimeClass* m_pBaseClass;

    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

// RUNTIME_CLASS(CSocket) becomes (&CSocket::classCSocket).
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// Leaves public access in force for whatever follows it in the class.
#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static const CRuntimeClass class##class_name;                                                  \
    const CRuntimeClass* GetRuntimeClass() const override;

// Belongs in one source file, as it defines the static record. The base's record is used only by
// address, so the order in which records are initialized does not matter.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    const CRuntimeClass class_name::class##class_name = {                                          \
        #class_name, static_cast<int>(sizeof(class_name)), RUNTIME_CLASS(base_class_name)};        \
    const CRuntimeClass* class_name::GetRuntimeClass() const {                                     \
        return RUNTIME_CLASS(class_name);                                                          \
    }

class CObject {
public:
    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;

    bool IsKindOf(const CRuntimeClass* runtime_class) const;

protected:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

#endif
