// Why the calling thread's last query failed: each export call keeps its own
// reason, and the thread remembers the one of the call that ended last.
#ifndef ZEPHRAN_SNMP_QUERY_REASON_H
#define ZEPHRAN_SNMP_QUERY_REASON_H

#include "zephran/zephran.h"

#include <cstdint>

namespace zephran {

struct QueryReason {
    ZephranQueryError code = ZEPHRAN_QUERY_OK;
    std::int32_t detail = 0;
};

// Opened at the top of every query export. A window procedure that calls an
// export while an outer call waits gets a scope of its own, so neither call
// takes the other's reason.
class QueryScope {
public:
    QueryScope();
    ~QueryScope();
    QueryScope(const QueryScope&) = delete;
    QueryScope& operator=(const QueryScope&) = delete;

private:
    QueryReason reason_;
    QueryScope* outer_;
    friend void NoteQueryFailure(ZephranQueryError, std::int32_t);
};

// Records a failure in the innermost open scope (nothing when none is open).
void NoteQueryFailure(ZephranQueryError code, std::int32_t detail = 0);

// The reason of the export call that ended last on this thread.
QueryReason LastQueryReason();

} // namespace zephran

#endif
