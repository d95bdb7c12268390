#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// An in-memory table of fixed-length rows that can be written to and read back
// from the binary list files earlier versions of the program left behind.
// Rows live back to back in one byte store; the file is that store plus the
// field definitions, so the layout here must stay byte-compatible.

namespace listfiles {

// Every failure of the table, file errors included, so callers catch one type.
class MemTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Type codes as stored in the file (ordinals of the data-set field types).
enum FieldTypeCode : int32_t {
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftGuid = 35,
    ftFMTBcd = 37,
    ftFixedWideChar = 38,
    ftWideMemo = 39,
};

struct FieldDef {
    std::string name;
    int32_t type = ftString;
    int32_t size = 0;
    bool required = false;

    bool operator==(const FieldDef& o) const
    {
        return name == o.name && type == o.type && size == o.size && required == o.required;
    }
};

// Width of a field's cell in a row, or nullopt when the type is not supported.
std::optional<int64_t> cellWidth(int32_t type, int32_t size);

class MemTable {
public:
    // Told about changes so that a view can follow the table.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void rowsReset() {}            // rows replaced, opened or closed
        virtual void rowInserted(int /*row*/) {}
        virtual void rowRemoved(int /*row*/) {}
        virtual void currentMoved(int /*row*/) {}
    };

    explicit MemTable(std::vector<FieldDef> defs = {});

    const std::vector<FieldDef>& fieldDefs() const { return defs_; }
    // Replaces the definitions; the table must be closed and is then not created.
    void setFieldDefs(std::vector<FieldDef> defs);

    void createTable();
    void loadFromFile(const std::string& fileName);
    // Writes the whole file under a temporary name first, so a failure leaves
    // the old file as it was.
    void saveToFile(const std::string& fileName) const;

    void open();
    void close();
    bool isActive() const { return active_; }
    bool isCreated() const { return created_; }

    int recordCount() const;
    int recordLength() const { return static_cast<int>(recordLength_); }
    int currentRow() const { return current_; }  // -1 when there is none
    void first();
    void next();
    bool eof() const;
    void moveTo(int row);

    int fieldIndex(const std::string& name) const;  // throws when unknown
    int fieldCount() const { return static_cast<int>(defs_.size()); }
    bool isTextField(int index) const;  // false for an index out of range

    // Reads the current row (or the row being appended).
    std::string fieldText(int index) const;
    std::string fieldText(const std::string& name) const { return fieldText(fieldIndex(name)); }
    bool isNull(int index) const;
    // Reads any stored row without moving the current row.
    std::string fieldTextAt(int row, int index) const;

    void append();
    void setFieldText(int index, const std::string& text);
    void setFieldText(const std::string& name, const std::string& text)
    {
        setFieldText(fieldIndex(name), text);
    }
    void post();
    void cancel();
    bool isAppending() const { return appending_; }

    void deleteCurrent();

    std::optional<std::string> lookup(const std::string& keyField, const std::string& keyValue,
                                      const std::string& resultField) const;

    // The raw store, for tests and tools.
    const std::vector<uint8_t>& store() const { return store_; }

    void setObserver(Observer* o) { observer_ = o; }

private:
    struct Layout {
        int64_t presenceBytes = 0;
        std::vector<int64_t> offsets;
        std::vector<int64_t> widths;
        int64_t recordLength = 0;
    };
    static Layout layoutFor(const std::vector<FieldDef>& defs);

    void requireActive() const;
    void requireInactive() const;
    const FieldDef& textDef(int index) const;
    std::string readText(const uint8_t* row, int index) const;
    const uint8_t* rowPtr(int row) const { return store_.data() + row * recordLength_; }
    void clearRows();

    std::vector<FieldDef> defs_;
    Layout layout_;
    int64_t recordLength_ = 0;
    bool created_ = false;
    bool active_ = false;

    std::vector<uint8_t> store_;
    int rowCount_ = 0;
    int current_ = -1;
    bool eof_ = true;

    bool appending_ = false;
    std::vector<uint8_t> editRow_;

    Observer* observer_ = nullptr;
};

}  // namespace listfiles
