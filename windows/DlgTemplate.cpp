/*
 * Builds and runs the visitor note popup. The constructor lays out a fixed 285 by 150 frameless
 * window whose only editable field is the name, and SetRecord copies a stored visitor into member
 * strings and from them into the fields. On confirm, OnBtnOk reads the name back, notifies the
 * main window and builds one record from the members plus the agent ids given to SetAgent. It then
 * writes that record to the local store, the optional online list row and the organisation notes,
 * skipping each step whose service is null. Closing deletes the dialog, so nothing may be called
 * on it afterwards.
 */
#include "windows/DlgTemplate.h"

#include "app/Session.h"
#include "controls/EditLimit.h"
#include "controls/Fonts.h"
#include "controls/ListCtrlEdit.h"
#include "controls/MessageBox.h"
#include "controls/SkinButton.h"
#include "data/AccessStore.h"
#include "data/DbOperator.h"
#include "platform/Paths.h"
#include "windows/WindowKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>

namespace velmora {
namespace {

// The text limits of the fields, in characters.
constexpr int kNameLimit = 25;
// These limits only restrict typing; text placed by SetRecord can be longer.
constexpr int kEmailLimit = 30;
constexpr int kTelLimit = 15;
constexpr int kAddressLimit = 150;
constexpr int kPhoneLimit = 15;
constexpr int kNoteLimit = 600;

// The online list's first cell of a visitor: the id, and the name in brackets when there is one.
QString OnlineRowText(const QString& vid, const QString& name) {
    // Example: vid "v7" with name "Ann" gives "v7/(Ann)". An empty name leaves just "v7", which
    // UpdateOnlineRow still matches because section() before the first slash returns the whole
    // text.
    return name.isEmpty() ? vid : QStringLiteral("%1/(%2)").arg(vid, name);
}

} // namespace

CDlgTemplate::CDlgTemplate(QWidget* parent, HaccessCtr* store, CDbOperator* database,
                           VisitorNoteSink* mainWindow)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_store(store), m_database(database),
      m_mainWindow(mainWindow) {
    // Every way out (OK, cancel, the close button) deletes the dialog, so callers must not use the
    // pointer after close().
    setAttribute(Qt::WA_DeleteOnClose);
    m_background.load(JoinPath(GetModuleDir(), QStringLiteral("res/tip_bk.bmp")));
    setFont(MakePointFont(QStringLiteral("宋体"), 90));

    auto* title = new QLabel(QStringLiteral("请备注访客名字："), this);
    title->move(14, 10);
    auto* nameLabel = new QLabel(QStringLiteral("访客名字："), this);
    nameLabel->move(36, 62);
    // Plain text keeps markup-looking characters literal, and adjustSize fits each label to its
    // text because only its position was set.
    for (QLabel* label : {title, nameLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->adjustSize();
    }
    m_name = new QLineEdit(this);
    m_name->setGeometry(106, 57, 150, 24);
    // Typing stops at 25 characters; ReadFromControls accepts a longer name only when the stored
    // name was already longer.
    LimitTyping(m_name, kNameLimit);

    // The rest of the profile: hidden, filled and read back as loaded.
    m_visitorId = new QLabel(this);
    m_visitorId->setTextFormat(Qt::PlainText);
    m_visitorId->hide();
    m_emailEdit = AddHiddenEdit(kEmailLimit);
    m_telEdit = AddHiddenEdit(kTelLimit);
    m_addressEdit = AddHiddenEdit(kAddressLimit);
    m_phoneEdit = AddHiddenEdit(kPhoneLimit);
    m_noteEdit = AddHiddenEdit(kNoteLimit);
    m_male = new QRadioButton(QStringLiteral("先生"), this);
    m_male->hide();

    // AddButton records each button with its id so Button() can find it later; resizeEvent relies
    // on this to place the close button.
    CxSkinButton* ok = AddButton(IdOk, QStringLiteral("确认"));
    CxSkinButton* cancel = AddButton(IdCancel, QStringLiteral("取消"));
    ok->LoadSkinBitmaps(144, 145, 145, 0, 134, 0);
    cancel->LoadSkinBitmaps(144, 145, 145, 0, 134, 0);
    ok->move(58, 106);
    cancel->move(156, 106);
    // AddButton turns auto-default off for all buttons, so OK is the only default one and Enter
    // triggers OnBtnOk.
    ok->setDefault(true);
    CxSkinButton* close = AddButton(IdClose, QString());
    close->LoadSkinBitmaps(238, 239, 239, 0, 138, 0);

    connect(ok, &QPushButton::clicked, this, &CDlgTemplate::OnBtnOk);
    // Cancel and the close button only close, which deletes the dialog without saving anything.
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    new WindowDragger(this);
    setFixedSize(kWidth, kHeight);
    // Clips the window to a rounded shape of radius 5, matching the fixed size set just before.
    setMask(RoundedWindowRegion(size(), 5));
    // Centres the popup over the opener's visible top-level window. Example: a centre at (500,
    // 400) puts the popup's corner at (358, 325). Otherwise Qt's default placement applies.
    if (parent && parent->window()->isVisible())
        move(parent->window()->frameGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
    m_name->setFocus();
}

CDlgTemplate::~CDlgTemplate() = default;

QLineEdit* CDlgTemplate::AddHiddenEdit(int limit) {
    auto* edit = new QLineEdit(this);
    LimitTyping(edit, limit);
    edit->hide();
    return edit;
}

CxSkinButton* CDlgTemplate::AddButton(int id, const QString& text) {
    auto* button = new CxSkinButton(text, this);
    button->setAutoDefault(false);
    m_buttons.emplace_back(id, button);
    return button;
}

// Linear search over the ids registered by AddButton; an unregistered id gives null.
CxSkinButton* CDlgTemplate::Button(int id) const {
    for (const auto& [buttonId, button] : m_buttons)
        if (buttonId == id)
            return button;
    return nullptr;
}

void CDlgTemplate::SetAgent(int userId, int organisationId) {
    m_userId = userId;
    m_organisationId = organisationId;
}

void CDlgTemplate::SetOnlineList(CListCtrlEdit* list) {
    m_onlineList = list;
}

void CDlgTemplate::SetRecord(const stVisitorInfo& visitor) {
    m_vid = visitor.vid;
    m_nameText = visitor.name;
    m_email = visitor.email;
    m_tel = visitor.tel;
    m_address = visitor.address;
    m_phone = visitor.phone;
    m_note = visitor.info;
    m_sex = visitor.sex;
    // The members are filled first and the fields copied from them, so the members stay the values
    // BuildRecord uses for every hidden field.
    PushToControls();
}

void CDlgTemplate::PushToControls() {
    // Nothing is cut here: a stored text longer than its field's limit is shown whole.
    m_visitorId->setText(m_vid);
    m_name->setText(m_nameText);
    m_emailEdit->setText(m_email);
    m_telEdit->setText(m_tel);
    m_addressEdit->setText(m_address);
    m_phoneEdit->setText(m_phone);
    m_noteEdit->setText(m_note);
    // Only sex 1 checks the hidden radio button; the value saved comes from m_sex, not from the
    // button.
    m_male->setChecked(m_sex == 1);
}

// Only the name is read back: the hidden fields cannot be edited and keep the values they were
// loaded with, whatever their length (the profile page stores longer texts than their limits here).
void CDlgTemplate::ReadFromControls() {
    // The id comes back from the hidden label, which SetRecord filled and nothing edits.
    m_vid = m_visitorId->text();
    // Example: a 30-character stored name raises the allowed length to 30, so a 28-character edit
    // is kept. With a 10-character stored name the limit stays 25. When the check fails,
    // m_nameText keeps its old value.
    const QString name = m_name->text();
    // The limit holds typing back; a longer stored name may still be shortened or changed in place.
    if (CheckTextLength(this, name, std::max<int>(kNameLimit, m_nameText.size())))
        m_nameText = name;
}

stVisitorInfo CDlgTemplate::BuildRecord() const {
    stVisitorInfo record;
    record.vid = m_vid;
    record.name = m_nameText;
    record.address = m_address;
    record.sex = m_sex;
    record.email = m_email;
    record.phone = m_phone;
    record.tel = m_tel;
    record.info = m_note;
    record.orgUser_id = m_userId;
    record.organ_id = m_organisationId;
    // Every record saved here has oldMan set to 1.
    record.oldMan = 1;
    return record;
}

void CDlgTemplate::OnBtnOk() {
    // When offline, nothing is read or saved and the dialog stays open.
    if (Session().online.load() == 0) {
        ShowMessageBox(this, QStringLiteral("Velmora已经下线，操作失败"));
        return;
    }
    ReadFromControls();
    // The main window hears of the new name before any store is written.
    if (m_mainWindow)
        m_mainWindow->OnVisitorNoted(m_vid, m_nameText);

    const stVisitorInfo record = BuildRecord();
    SaveLocally(record);
    UpdateOnlineRow(record);
    SaveInOrganisation(record);
    // Closing here also deletes the dialog, through WA_DeleteOnClose.
    close();
}

void CDlgTemplate::SaveLocally(const stVisitorInfo& record) {
    if (!m_store)
        return;
    // A visitor stored meanwhile (the unique index refuses the insert) still gets the name.
    if (m_store->VisitorExists(record.vid))
        m_store->UpdateVisitorName(record.vid, record.name, 1);
    else if (!m_store->InsertVisitor(record))
        m_store->UpdateVisitorName(record.vid, record.name, 1);
}

void CDlgTemplate::UpdateOnlineRow(const stVisitorInfo& record) {
    if (!m_onlineList)
        return;
    // Only the first row whose id part matches is renamed; a visitor who is not listed changes
    // nothing.
    for (int row = 0; row < m_onlineList->rowCount(); ++row) {
        if (m_onlineList->GetItemText(row, 0).section(u'/', 0, 0) == record.vid) {
            m_onlineList->SetItemText(row, 0, OnlineRowText(record.vid, record.name));
            return;
        }
    }
}

void CDlgTemplate::SaveInOrganisation(const stVisitorInfo& record) {
    if (!m_database)
        return;
    // A negative count leaves the organisation notes untouched; zero inserts and a positive count
    // updates.
    const int count = m_database->CountRemarks(record);
    if (count == 0)
        m_database->InsertRemark(record);
    else if (count > 0)
        m_database->UpdateRemark(record);
}

void CDlgTemplate::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The image is scaled into the fixed rectangle; without it, this method paints nothing.
    if (!m_background.isNull())
        painter.drawImage(QRect(0, 0, 284, 149), m_background);
}

void CDlgTemplate::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Keeps the close button in the top-right corner: at the fixed width of 285 it sits at x 252.
    if (CxSkinButton* close = Button(IdClose))
        close->setGeometry(width() - 33, 2, 32, 24);
}

} // namespace velmora
