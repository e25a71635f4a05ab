/*
 * Lets the user choose a directory in a modal dialog. SelectPath hands the start path over in
 * SelectedPath, FormShow moves the lists there on the first show, and OkButtonClick writes the
 * shown directory back. Moves of the directory list go through SetDirectory, which changes the
 * process's current directory first and then refills both lists from it. DriveIndexOf ties a path
 * to an item of the drive list, and appliedDrive_ remembers the drive in force, which can differ
 * from the combo box's item while a pick is being handled.
 */
#include "PathSlct.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStorageInfo>
#include <QStyle>

#include <sys/statvfs.h>

#include <algorithm>

#include "AppUtils.h"
#include "FormFont.h"
#include "Application.h"
#include "SysUtils.h"
#include "Tools16.h"
#include "Variant.h"
#include "ui_PathSelectDlg.h"

QString SelectedPath;
TPathSelectDlg* PathSelectDlg = nullptr;

namespace {

const QString kFileMask = QStringLiteral("*.db;*.dbf");

// The 16-bit drive list is not linked to the directory list.
constexpr bool kDriveMovesDirectory = !classlib::kIs16Bit;

// The static is local to the function, so the hook exists at its first use whatever the order in
// which other statics are initialised.
std::function<QStringList()>& DriveListHook() {
    static std::function<QStringList()> hook;
    return hook;
}

QStringList Drives() {
    if (DriveListHook())
        return DriveListHook()();
    QStringList roots;
    // Several mounts can share one root. It is listed once, because SetDrive finds a drive by its
    // text.
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && !roots.contains(v.rootPath()))
            roots << v.rootPath();
    std::sort(roots.begin(), roots.end());
    return roots;
}

// The system's free-space query for a volume root.
bool FreeSpaceQuery(const QString& root) {
    struct statvfs info;
    return ::statvfs(QFile::encodeName(root).constData(), &info) == 0;
}

// A path as the directory shown takes it. Moving the drive list first moves the process's
// current directory, so a relative path is resolved before that.
QString Resolved(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

bool MatchesAnyMask(const QString& name, const QString& masks) {
    for (const QString& mask : masks.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (MatchesMask(name, mask))
            return true;
    return false;
}

}  // namespace

void SetDriveListHook(std::function<QStringList()> hook) { DriveListHook() = std::move(hook); }

TPathSelectDlg::TPathSelectDlg(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::PathSelectDlg>()) {
    ui_->setupUi(this);
    UseFormFont(this);
    FitLabels({ui_->DirLabel, ui_->DriveLabel});
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    QPalette grey = ui_->FileListBox->palette();
    grey.setColor(QPalette::Text, Qt::gray);
    ui_->FileListBox->setPalette(grey);
    ui_->DirectoryListBox->setIconSize(QSize(16, 16));
    ui_->FileListBox->setIconSize(QSize(16, 16));

    if constexpr (classlib::kIs16Bit)
        ApplyPathSelectLayout16(this);

    ui_->DriveComboBox->addItems(Drives());
    ui_->SelectedDir->installEventFilter(this);
    connect(ui_->OkButton, &QPushButton::clicked, this, [this] {
        Guarded(this, [this] {
            OkButtonClick();
            done(mrOk);
        });
    });
    connect(ui_->CancelButton, &QPushButton::clicked, this, &TPathSelectDlg::reject);
    // The activated signal comes from user picks alone, so setCurrentIndex in SetDrive does not
    // lead back here. If the volume is not ready, DriveComboBoxClick throws and the pick is not
    // recorded.
    connect(ui_->DriveComboBox, &QComboBox::activated, this, [this](int index) {
        Guarded(this, [&] {
            DriveComboBoxClick(index);
            // the pick stands: the drive list applies it, and in the 32-bit build the directory
            // list follows it
            if (index != appliedDrive_) {
                appliedDrive_ = index;
                if constexpr (!kDriveMovesDirectory)
                    return;
                SetDirectory(ui_->DriveComboBox->itemText(index));
            }
        });
    });
    connect(ui_->DirectoryListBox, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        Guarded(this, [&] { SetDirectory(item->data(0, Qt::UserRole).toString()); });
    });

    // The list starts at the process's current directory.
    SetDirectory(QDir::currentPath());
    // The directory is set before the drive: SetDrive then finds the directory list on that volume
    // already and does not send it to the volume's root.
    SetDrive(QStorageInfo(directory_).rootPath());
}

TPathSelectDlg::~TPathSelectDlg() {
    if (PathSelectDlg == this)
        PathSelectDlg = nullptr;
}

QString TPathSelectDlg::Directory() const { return directory_; }

bool TPathSelectDlg::SetDirectory(const QString& path) {
    // A directory can exist and still refuse entry; setCurrent then fails, and the lists and
    // directory_ stay as they were.
    if (!DirectoryExists(path) || !QDir::setCurrent(path))
        return false;
    const QString now = QDir::currentPath();
    // The lists are refilled even for the same directory, but the path field is rewritten only
    // after a real move.
    const bool changed = now != directory_;
    directory_ = now;
    FillDirectoryList();
    FillFileList();
    if (changed)
        DirectoryListBoxChange();
    return true;
}

int TPathSelectDlg::DriveIndexOf(const QString& path) const {
    // the volume whose root is the longest prefix of the path
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < ui_->DriveComboBox->count(); ++i) {
        // Both sides end in a separator so that whole names are compared: with the roots / and
        // /mnt/a, the path /mnt/ab belongs to /, while /mnt/a itself belongs to the second.
        const QString root = AddBackslash(ui_->DriveComboBox->itemText(i));
        const QString p = AddBackslash(path);
        if (p.startsWith(root) && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    return best;
}

QString TPathSelectDlg::Drive() const {
    return appliedDrive_ >= 0 ? ui_->DriveComboBox->itemText(appliedDrive_) : QString();
}

void TPathSelectDlg::SetDrive(const QString& root) {
    const int index = ui_->DriveComboBox->findText(root);
    // A root that is not in the list is ignored. This covers the empty text that callers pass when
    // DriveIndexOf gave -1.
    if (index < 0 || index == appliedDrive_)
        return;
    appliedDrive_ = index;
    ui_->DriveComboBox->setCurrentIndex(index);
    // a drive set here moves the directory list onto it unless the list is there already
    if (kDriveMovesDirectory && DriveIndexOf(directory_) != index)
        SetDirectory(root);
}

// For /usr/share the tree nests usr in / and share in usr, with the subdirectories below share.
// For the root there are no parts, so they hang below / itself. Each item carries its full path in
// UserRole, which activation passes to SetDirectory.
void TPathSelectDlg::FillDirectoryList() {
    QTreeWidget* list = ui_->DirectoryListBox;
    list->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // the path as a chain of its parents, each one level further in
    QStringList parts = directory_.split(kPathDelim, Qt::SkipEmptyParts);
    QString path = QString(kPathDelim);
    auto* item = new QTreeWidgetItem(list, {path});
    item->setIcon(0, open);
    item->setData(0, Qt::UserRole, path);
    for (const QString& part : parts) {
        path = AddBackslash(path) + part;
        auto* child = new QTreeWidgetItem(item, {part});
        child->setIcon(0, open);
        child->setData(0, Qt::UserRole, path);
        item = child;
    }
    QTreeWidgetItem* current = item;
    QStringList subdirs = QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : subdirs) {
        auto* child = new QTreeWidgetItem(current, {name});
        child->setIcon(0, closed);
        child->setData(0, Qt::UserRole, AddBackslash(directory_) + name);
    }
    list->expandAll();
    list->setCurrentItem(current);
}

void TPathSelectDlg::FillFileList() {
    QListWidget* list = ui_->FileListBox;
    list->clear();
    const QIcon glyph = style()->standardIcon(QStyle::SP_FileIcon);
    QStringList names;
    // Hidden and System widen the listing to dot files and special files, which still have to
    // match a mask to be shown.
    for (const QString& name : QDir(directory_).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (MatchesAnyMask(name, kFileMask))
            names << name;
    names.sort(Qt::CaseInsensitive);
    for (const QString& name : names)
        new QListWidgetItem(glyph, name, list);
}

void TPathSelectDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        Guarded(this, [this] { FormShow(); });
    }
}

void TPathSelectDlg::FormShow() {
    // If SelectedPath is no directory, the lists stay where the constructor put them, at the
    // process's current directory.
    if (DirectoryExists(SelectedPath)) {
        const QString full = Resolved(SelectedPath);
        SetDrive(ui_->DriveComboBox->itemText(DriveIndexOf(full)));
        SetDirectory(full);
    }
    ui_->SelectedDir->setText(directory_);
}

void TPathSelectDlg::DirectoryListBoxChange() { ui_->SelectedDir->setText(directory_); }

// Takes the directory shown in the list, so text typed in the path field without Enter has no
// effect.
void TPathSelectDlg::OkButtonClick() { SelectedPath = LimitPath(directory_); }

void TPathSelectDlg::DriveComboBoxClick(int index) {
    const QString root = ui_->DriveComboBox->itemText(index);
    if (FreeSpaceQuery(root))
        return;
    // Not ready: the drive list shows the drive of the current directory again.
    const int current = DriveIndexOf(QDir::currentPath());
    // Forgetting the applied drive gets SetDrive past its test for an unchanged index. If no
    // listed volume holds the current directory, the drive list is left without a selection.
    appliedDrive_ = -1;
    ui_->DriveComboBox->setCurrentIndex(-1);
    SetDrive(ui_->DriveComboBox->itemText(current));
    throw Exception(Format(QStringLiteral("Drive %s: not ready"), root));
}

bool TPathSelectDlg::SelectedDirKeyPress(QChar key) {
    if (key != QLatin1Char('\r'))
        return false;
    const QString text = ui_->SelectedDir->text();
    if (DirectoryExists(text)) {
        SelectedPath = LimitPath(text);
        const QString full = Resolved(SelectedPath);
        const int drive = full.isEmpty() ? -1 : DriveIndexOf(full);
        if (drive >= 0 && drive != appliedDrive_)
            SetDrive(ui_->DriveComboBox->itemText(drive));
        SetDirectory(full);
        // SetDirectory skips this call when the directory is unchanged: with /tmp shown and /tmp/
        // typed, only this line puts /tmp back in the field.
        DirectoryListBoxChange();
    }
    return true;
}

bool TPathSelectDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->SelectedDir && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Guarded(this, [this] { SelectedDirKeyPress(QLatin1Char('\r')); });
            // Passed on, Enter would reach the dialog, which can press its default button and
            // close.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Escape and the window's close button also come here, so they give mrCancel just as the Cancel
// button does.
void TPathSelectDlg::reject() { done(mrCancel); }

bool SelectPath(QString& path) {
    SelectedPath = LimitPath(path);
    TErrorModeGuard errorMode;
    // Enter in the path field may have changed SelectedPath before a cancel, so path is written
    // only after mrOk.
    if (ShowModalForm<TPathSelectDlg>(PathSelectDlg) != mrOk)
        return false;
    path = AddBackslash(SelectedPath);
    return true;
}
