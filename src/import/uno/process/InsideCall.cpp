#include "import/uno/process/InsideCall.h"

namespace {

// Per thread: a call's function runs on the worker in the window and on the caller's thread elsewhere.
thread_local int t_depth = 0;

} // namespace

namespace InsideCall {

bool now() noexcept
{
    return t_depth > 0;
}

Scope::Scope() noexcept
{
    ++t_depth;
}

Scope::~Scope()
{
    --t_depth;
}

} // namespace InsideCall
