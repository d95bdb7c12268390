/*
 * Returns fixed lists of text fields, 100 or 300 bytes each; Favourites compares a loaded file's
 * fields with its own list, so changing that list makes existing files count as unreadable.
 */
#include "list_tables.h"

namespace listfiles {

std::vector<FieldDef> favouritesFieldDefs()
{
    return {{"MemDataset2Field1", ftString, 300, false}, {"MemDataset2Field2", ftString, 300, false}};
}

std::vector<FieldDef> oldListWFieldDefs()
{
    return {{"MemDataset1Field1", ftString, 300, false},
            {"MemDataset1Field2", ftString, 300, false},
            {"MemDataset1Field3", ftString, 100, false}};
}

std::vector<FieldDef> oldListFieldDefs()
{
    return {{"MemDatasetOldField1", ftString, 300, false}, {"MemDatasetOldField2", ftString, 300, false}};
}

}  // namespace listfiles
