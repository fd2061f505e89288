/*
 * Keeps one program-wide set of names; Get before Set returns a default-constructed one.
 */
#include "core/CProgramNames.h"

namespace
{
SProgramNames& Names()
{
    static SProgramNames s_names;
    return s_names;
}
}  // namespace

void CProgramNames::Set(SProgramNames names)
{
    Names() = std::move(names);
}

const SProgramNames& CProgramNames::Get()
{
    return Names();
}
