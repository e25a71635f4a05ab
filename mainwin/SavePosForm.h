#pragma once
// Form bases that bring a lasting window back where the user left it. TSavePosForm keeps the
// position, TSavePosSizeForm position and size, in [WindowPos] of the program INI under the class
// name without its first letter ("MainForm" for TMainForm). TSavePosForm also carries the main
// window's compact state, in which only its bottom strip shows.
//
// A form is placed once: the derived constructor reads its layout, runs its creation handler and
// then calls PlaceForm(), which restores the saved place or centres the window.

#include <QDialog>
#include <QSize>
#include <QString>

#include "Forms.h"

class TSavePosForm : public QDialog {
    Q_OBJECT
public:
    // Client heights of the main window: compact (bottom strip only) and full.
    static constexpr int kCompactClientHeight = 49;
    static constexpr int kFullClientHeight = 390;
    // How close to the screen's edges a restored window may lie.
    static constexpr int kScreenTolerance = 5;

    explicit TSavePosForm(QWidget* owner = nullptr);
    ~TSavePosForm() override;

    // Reads the saved value and applies it; true when a position was applied. A number that does
    // not convert raises EConvertError, possibly after Left was set.
    virtual bool LoadPosition();
    // Writes the current value; raises when the program INI cannot be written.
    virtual void SavePosition();

    bool FCompact() const { return compact_; }
    void SetCompact(bool on);

    // Saves the position, then closes through the ordinary close. Raises what they raise.
    void SaveAndClose();
    // The ordinary close: close query, close handler, then the window closes unless the close
    // action became caNone. True when the window closed.
    bool Close();

    // The [WindowPos] key of this form.
    QString PositionKey() const;

    // Outer (frame) size of the window; Left and Top are the frame's corner (x(), y()).
    int OuterWidth() const;
    int OuterHeight() const;
    void SetOuterSize(int width, int height);

protected:
    // The stored layout has been read: placement as designed, at 0,0.
    void Loaded();
    // Restores the saved place when it lies on the screen, else centres the window. Never raises.
    void PlaceForm();

    virtual bool CloseQuery() { return true; }
    virtual void FormClose(TCloseAction& action) { (void)action; }

    void SetClientHeight(int height);

private:
    // Close query and close handler; true when the window may close.
    bool CloseSteps();

protected:

    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

    QString FPosStr;  // what LoadPosition has not taken apart yet

private:
    bool compact_ = false;
    bool ordinaryClose_ = false;
    QSize pendingOuter_;   // an outer size given before the frame was known
};

class TSavePosSizeForm : public TSavePosForm {
    Q_OBJECT
public:
    explicit TSavePosSizeForm(QWidget* owner = nullptr);
    bool LoadPosition() override;
    void SavePosition() override;
};

// The run-time library's integer conversion of the position numbers: optional leading blanks, a
// sign, decimal digits (or "$" and hexadecimal digits); EConvertError for anything else.
int PositionTextToInt(const QString& text);
