// The window's controls as the runs see them.
#pragma once

#include "SettingsWindow.h"
#include "SortWindow.h"
#include "UndoWindow.h"

// A forward declaration is enough, because each adapter only holds a reference to the form.
class TForm1;

// Built on the stack for a single command, so its gauge fields start at zero and last for that run
// alone.
class FormSortWindow : public sorting::SortWindow {
public:
    explicit FormSortWindow(TForm1& form) : m_form(form) {}

    QString RootFolder() const override;
    bool ByLetter() const override;
    bool ByYear() const override;
    bool ByMonth() const override;
    bool ByDay() const override;
    bool ByKind() const override;
    QString KindSettingsFile() const override;
    bool Journal() const override;
    bool Warnings() const override;
    bool AutoMode() const override;
    bool AutoClose() const override;
    bool CaptureDate() const override;
    bool MoveFiles() const override;

    QString Button1Caption() const override;
    void setButton1Caption(const QString& caption) override;
    void setPanelText(int panel, const QString& text) override;
    void setGaugeMinValue(int value) override;
    void setGaugeMaxValue(int value) override;
    void setGaugeProgress(int value) override;
    void fileCopyProgress(const QString& item, qint64 done, qint64 total) override;
    void showGauge() override;
    void hideGauge() override;
    void updateFileList() override;
    int fileCount() const override;
    void selectFile(int index) override;
    QString selectedFileName() const override;
    QString fileItem(int index) const override;
    void updateFolderList() override;
    int folderCount() const override;
    int folderItemIndex() const override;
    QString folderItem(int index) const override;
    int innerTabIndex() const override;
    void stopTimer() override;
    void executeIniSave() override;
    bool settled(const QString& item) const override;
    void runWarning(const QString& text, TMsgDlgType type) override;
    void showRefusal(const QString& reason) override;
    void openRootFolder() override;

private:
    // The form must outlive the adapter; nothing here owns it.
    TForm1& m_form;
    // The file count last given as the gauge maximum. At 0, or at 10000000 and above,
    // fileCopyProgress leaves the gauge in whole files.
    int m_gaugeMax = 0;
    // The last whole-file progress value, read by fileCopyProgress as the number of the file being
    // copied.
    int m_gaugeValue = 0;
    bool m_gaugeScaled = false; // counting hundredths of a file, during a large one
};

// Keeps no state beyond the form reference. Each criterion or option call goes straight to the box
// or menu item mapped for it.
class FormSettingsWindow : public settings::SettingsWindow {
public:
    explicit FormSettingsWindow(TForm1& form) : m_form(form) {}

    QWidget& form() override;
    QString RootFolder() const override;
    void setRootFolder(const QString& folder) override;
    int OuterTabIndex() const override;
    bool criterion(settings::Criterion which) const override;
    void setCriterion(settings::Criterion which, bool checked) override;
    bool option(settings::Option which) const override;
    void setOption(settings::Option which, bool checked) override;
    void showFlattenWarning() override;

private:
    TForm1& m_form;
};

// Keeps only the run button's saved caption, which lets the button act as a stop while an undo
// works.
class FormUndoWindow : public undo::UndoWindow {
public:
    explicit FormUndoWindow(TForm1& form) : m_form(form) {}
    void setPanelText(int panel, const QString& text) override;
    void setGaugeMinValue(int value) override;
    void setGaugeMaxValue(int value) override;
    void setGaugeProgress(int value) override;
    void showGauge() override;
    void hideGauge() override;
    void updateLists() override;

private:
    TForm1& m_form;
    QString m_caption; // the run button's, while the undo shows "STOP!" on it
};
