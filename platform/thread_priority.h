#pragma once
// The calling thread's scheduling priority (its nice value, which Linux keeps per thread).
namespace platform {

// Lowers the calling thread's nice value by steps below its present one, so that it is scheduled
// before the process's other threads when both are ready. Lowering needs the right to (root,
// CAP_SYS_NICE or an RLIMIT_NICE that reaches it); without it the thread keeps its value and
// false is returned.
bool Raise_This_Thread_Priority(int steps);

} // namespace platform
