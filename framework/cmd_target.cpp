/*
 * Supplies the root message map, which has no base and no entries, so chains end here.
 */
#include "cmd_target.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}
