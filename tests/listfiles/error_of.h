#pragma once

#include "mem_table.h"

#include <string>

// The message of the table error f raises, or "(no error)".
template <class F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const listfiles::MemTableError& e) {
        return e.what();
    }
    return "(no error)";
}
