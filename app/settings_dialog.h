#pragma once

#include "settings.h"

#include <QDialog>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

// The settings window: the web search engine, the shared list's server, the
// data folder and the broadcast file. It saves into the settings file; the engine counts at
// once, the database at the next start. What the environment sets is shown
// and cannot be changed here.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    struct Places {
        std::string dataFolder;     // shown, and opened in the file manager
        std::string clientLibrary;  // for the connection test
        std::string localDatabase;  // the usual file, when neither server nor path is given
    };
    SettingsDialog(const Settings& settings, Places places, QWidget* parent = nullptr);

    // What was saved, once accepted.
    const FileSettings& saved() const { return saved_; }

    // Opens a folder in the file manager without waiting; tests replace it to
    // record the address.
    using FolderOpener = std::function<void(const QUrl& folder)>;
    static void setFolderOpener(FolderOpener opener);

    ~SettingsDialog() override;

    void accept() override;
    void reject() override;

    // Waits for the connection tests the windows let go of to end (at most
    // the store's limit on an attach); before the program ends.
    static void waitForTrials();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildSearch(QFormLayout* form);
    void buildDatabase(QFormLayout* form);
    void buildDataFolder(QFormLayout* form);
    void buildBroadcast(QFormLayout* form);
    // Under a field the environment sets: says which variable, and locks the field.
    bool fixedBy(const char* variable, QFormLayout* form, QWidget* field, const char* name);
    FileSettings typed() const;  // the fields; the file's values where the environment rules
    const char* databaseProblem(const FileSettings& f) const;  // null: usable
    void testConnection();
    void trialEnded(uint64_t trial, const QString& said);
    void endTrial();  // the test under way is no longer waited for
    void followDatabaseFields();

    Settings settings_;
    Places places_;
    FileSettings saved_;
    QComboBox* engine_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* server_ = nullptr;
    QSpinBox* port_ = nullptr;
    QLineEdit* path_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* broadcastForm_ = nullptr;
    QLineEdit* broadcastPath_ = nullptr;
    QLabel* connection_ = nullptr;
    QLabel* nextStart_ = nullptr;
    QLabel* problem_ = nullptr;
    struct Trial;
    std::shared_ptr<Trial> trial_;  // the connection test under way
    uint64_t trials_ = 0;
};
