#pragma once

// What a unit's exception reply to a read says of the value asked for.
namespace UnitRefusal {

// Acknowledge (5) and busy (6) say the unit will answer later: the read is still owed, as
// one that got no answer. Any other code is the unit's answer that it will not give it.
inline bool answersLater(int exceptionCode)
{
    constexpr int Acknowledge = 5;
    constexpr int Busy = 6;
    return exceptionCode == Acknowledge || exceptionCode == Busy;
}

} // namespace UnitRefusal
