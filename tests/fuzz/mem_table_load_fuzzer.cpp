// Loads arbitrary bytes as a list file, then uses the table as the program
// would: open it, walk and read every row, look a title up, add and delete.
#include "list_tables.h"
#include "mem_table.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string file = "/tmp/strevolist-fuzz-" + std::to_string(getpid()) + ".db";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }

    listfiles::MemTable t(listfiles::favouritesFieldDefs());
    try {
        t.loadFromFile(file);
    } catch (const listfiles::MemTableError&) {
    }
    try {
        t.open();
        for (t.first(); !t.eof(); t.next())
            for (int i = 0; i < t.fieldCount(); ++i) {
                try {
                    (void)t.fieldText(i);
                } catch (const listfiles::MemTableError&) {
                }
            }
        if (t.fieldCount() > 0 && t.recordLength() < (1 << 20)) {
            try {
                (void)t.lookup(t.fieldDefs()[0].name, "Chess", t.fieldDefs()[0].name);
            } catch (const listfiles::MemTableError&) {
            }
            t.append();
            try {
                t.setFieldText(0, std::string(400, 'x'));
            } catch (const listfiles::MemTableError&) {
            }
            t.post();
            t.first();
            t.deleteCurrent();
        }
    } catch (const listfiles::MemTableError&) {
    }
    return 0;
}
