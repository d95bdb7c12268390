#pragma once

#include "mem_table.h"

namespace listfiles {

// Field definitions of the program's three memory tables before any load.
std::vector<FieldDef> favouritesFieldDefs();   // MemDatasetBook
std::vector<FieldDef> oldListWFieldDefs();     // MemDataset1, "strevogamelistw.db"
std::vector<FieldDef> oldListFieldDefs();      // MemDatasetOld, "strevogamelist.db"

}  // namespace listfiles
