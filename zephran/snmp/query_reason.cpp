#include "snmp/query_reason.h"

namespace zephran {

namespace {

// Per thread by nature: the reason belongs to the caller's thread, as the
// calls themselves do.
thread_local QueryScope* t_current = nullptr;
thread_local QueryReason t_last;

} // namespace

QueryScope::QueryScope() : outer_(t_current) {
    t_current = this;
}

QueryScope::~QueryScope() {
    t_last = reason_;
    t_current = outer_;
}

void NoteQueryFailure(ZephranQueryError code, std::int32_t detail) {
    if (t_current != nullptr)
        t_current->reason_ = QueryReason{code, detail};
}

QueryReason LastQueryReason() {
    return t_last;
}

} // namespace zephran

using namespace zephran;

extern "C" int ZEPHRAN_CALL GetLastQueryError(int* detail) {
    const QueryReason reason = LastQueryReason();
    if (detail != nullptr)
        *detail = reason.detail;
    return reason.code;
}
