/*
 * Holds answers until the frames they depend on are flushed. Commit flushes once when any held
 * result awaits a flush, then delivers every held answer, marked as stored unless it awaited a
 * flush that failed.
 */
#include "receiver/core/answer_batch.h"

#include <algorithm>

bool Answer_Batch::Holds(const void* connection) const {
    return std::any_of(held_.begin(), held_.end(),
                       [connection](const Held& held) { return held.Connection == connection; });
}

bool Answer_Batch::Hold(const void* connection, const Intake_Result& result) {
    // A result that needs no flush is still held if its connection already has one held. This
    // keeps that connection's answers in order.
    if (!Awaits_Flush(result) && !Holds(connection)) return false;
    held_.push_back({connection, {}, result});
    return true;
}

bool Answer_Batch::Hold_Datagram(const Datagram_Peer& peer, const Intake_Result& result) {
    if (!Awaits_Flush(result)) return false;
    held_.push_back({nullptr, peer, result});
    return true;
}

Answer_Batch::Commit_Result Answer_Batch::Commit(
    const std::function<File_Error()>& flush,
    const std::function<void(Held& held, bool stored)>& deliver) {
    Commit_Result commit;
    commit.Flushed_Frames = uint32_t(std::count_if(
        held_.begin(), held_.end(), [](const Held& held) { return Awaits_Flush(held.Result); }));
    // With nothing awaiting a flush, flush is never called, and Flushed stays false.
    if (commit.Flushed_Frames != 0) {
        commit.Flushed = true;
        commit.Flush_Error = flush();
    }
    delivering_.clear();
    // The swap means a deliver that holds again adds to a fresh held_, not to the list being
    // walked.
    std::swap(held_, delivering_);
    for (Held& held : delivering_)
        deliver(held, !Awaits_Flush(held.Result) || !commit.Flush_Error.Failed());
    delivering_.clear();
    return commit;
}
