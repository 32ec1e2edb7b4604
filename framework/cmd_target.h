// Objects with a message map. The library's maps are empty; they exist so that
// every class can name its own map and chain to its base's.
#ifndef ZEPHRAN_FRAMEWORK_CMD_TARGET_H
#define ZEPHRAN_FRAMEWORK_CMD_TARGET_H

#include "object.h"

struct AFX_MSGMAP_ENTRY {
    unsigned nMessage; // 0 ends the map
    unsigned nCode;
    unsigned nID;
};

struct AFX_MSGMAP {
    // A walk up the chain calls this to get the next map; the nullptr in CCmdTarget's map ends it.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Uses override, so it fits only classes below CCmdTarget, which declares the same pair by hand.
// Members after it are protected until another access label.
#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

// Leaves the array open: the entries written between the two macros, each followed by a comma,
// become its elements.
#define BEGIN_MESSAGE_MAP(the_class, base_class)                                                   \
    const AFX_MSGMAP* the_class::GetMessageMap() const {                                           \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* the_class::GetThisMessageMap() {                                             \
        using ThisMessageMapBase = base_class;                                                     \
        static const AFX_MSGMAP_ENTRY entries[] = {

// Adds the zero entry that ends the array. Array and map are both static, so the returned pointer
// stays valid.
#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0 }                                                                                    \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP map = {&ThisMessageMapBase::GetThisMessageMap, &entries[0]};           \
    return &map;                                                                                   \
    }

class CCmdTarget : public CObject {
public:
    DECLARE_DYNAMIC(CCmdTarget)
    virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
    // Static, so a derived class's map can take its address without an object; GetMessageMap
    // instead picks the map by the object's actual class.
    static const AFX_MSGMAP* GetThisMessageMap();
};

#endif
