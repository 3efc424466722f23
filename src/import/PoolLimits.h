#pragma once

// How many offices one merge may have: what --jobs accepts, what its default starts, and how far stopping
// kept offices looks. The pool (OfficePool) and the offices' profiles (uno/HeadlessOffice) share them.
namespace PoolLimits {

/// The most offices one merge may use; the offices that read ahead take the profiles numbered 2 up to it.
constexpr int MostOffices = 16;

/// The most offices the default starts, however many cores the machine has: each more office adds less,
/// and every one of them holds up to OfficePool::OfficePeakBytes.
constexpr int MostDefaultOffices = 8;

static_assert(MostDefaultOffices <= MostOffices);

} // namespace PoolLimits
