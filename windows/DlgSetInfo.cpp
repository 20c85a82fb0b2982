/*
 * Shows the agent's and the organisation's sign-in values in fourteen line edits, eleven of them
 * visible, and keeps every key press away from them. kFields gives each edit, by its index, a
 * label, a session value and whether it is shown; kPlaces gives the positions of the shown ones.
 * Edit and Label turn an id into that index as id minus 1025. The constructor leaves the edits
 * empty, so FillInfo must be called to load the values.
 */
#include "windows/DlgSetInfo.h"

#include "app/Session.h"
#include "controls/Resources.h"
#include "controls/WinColor.h"
#include "windows/SettingPageLook.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace velmora {

namespace {

// A row's index in kFields, not its edit member, ties it to its widget: entry i is edit 1025 + i.
struct InfoField {
    int edit;
    const char16_t* label;
    SessionText value;
    bool shown;
};

// In the order of the edits 1025 to 1038.
constexpr InfoField kFields[] = {
    {1025, u"工   号：", SessionText::AgentNumber, true}, {1026, u"昵   称：", SessionText::Nickname, true},
    {1027, u"姓   名：", SessionText::Nickname, false},   {1028, u"电   话：", SessionText::AgentPhone, true},
    {1029, u"邮   箱：", SessionText::AgentEmail, false}, {1030, u"Q    Q：", SessionText::AgentQQ, false},
    {1031, u"机构号：", SessionText::OrgIdText, true},    {1032, u"网站标识：", SessionText::OrgKey, true},
    {1033, u"机构名称：", SessionText::OrgName, true},    {1034, u"机构电话：", SessionText::OrgPhone, true},
    {1035, u"机构邮箱：", SessionText::OrgEmail, true},   {1036, u"机构传真：", SessionText::OrgFax, true},
    {1037, u"机构地址：", SessionText::OrgAddress, true}, {1038, u"机构网址：", SessionText::OrgWeb, true},
};

// (edit, label x, label y, label width, edit x, edit y) of the shown fields.
struct Place {
    int edit, labelX, labelY, labelWidth, editX, editY;
};
// resizeEvent uses each id here without a null check, so every id must lie from 1025 to 1038.
constexpr Place kPlaces[] = {
    {1031, 45, 44, 50, 98, 45},     {1026, 45, 74, 50, 98, 75},     {1025, 310, 44, 50, 360, 45},
    {1028, 310, 74, 50, 360, 75},   {1033, 45, 170, 70, 110, 170},  {1034, 45, 200, 70, 110, 200},
    {1036, 45, 230, 70, 110, 230},  {1038, 45, 260, 70, 110, 260},  {1032, 320, 170, 70, 382, 170},
    {1035, 320, 200, 70, 382, 200}, {1037, 320, 230, 70, 382, 230},
};

} // namespace

CDlgSetInfo::CDlgSetInfo(QWidget* parent)
    : QWidget(parent), m_agentPicture(new QLabel(this)), m_orgPicture(new QLabel(this)) {
    m_agentPicture->setPixmap(LoadBitmapResource(251));
    m_orgPicture->setPixmap(LoadBitmapResource(250));
    for (int i = 0; i < kEditCount; ++i) {
        m_labels[i] = new QLabel(QString::fromUtf16(kFields[i].label), this);
        m_labels[i]->setTextFormat(Qt::PlainText);
        m_edits[i] = new QLineEdit(this);
        // The edits sit on the page colour.
        QPalette palette = m_edits[i]->palette();
        palette.setColor(QPalette::Base, ColorFromColorRef(kSettingPageColor));
        m_edits[i]->setPalette(palette);
        // The filter sees each edit's events before the edit does, which is how eventFilter
        // swallows the keys.
        m_edits[i]->installEventFilter(this);
        m_labels[i]->setVisible(kFields[i].shown);
        m_edits[i]->setVisible(kFields[i].shown);
    }
}

QLineEdit* CDlgSetInfo::Edit(int id) const {
    const int i = id - kFirstEdit;
    // For 1030 the index is 5; 1039 gives 14 and so null.
    return i >= 0 && i < kEditCount ? m_edits[i] : nullptr;
}

QLabel* CDlgSetInfo::Label(int id) const {
    const int i = id - kFirstEdit;
    return i >= 0 && i < kEditCount ? m_labels[i] : nullptr;
}

void CDlgSetInfo::FillInfo() {
    for (int i = 0; i < kEditCount; ++i)
        m_edits[i]->setText(Session().Text(kFields[i].value));
}

void CDlgSetInfo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintSettingPage(painter, size());
    // The titles sit beside the pictures placed at y 5 and y 125.
    PaintSettingTitle(painter, QPoint(45, 10), QStringLiteral("个人信息"));
    PaintSettingTitle(painter, QPoint(45, 130), QStringLiteral("机构信息"));
}

void CDlgSetInfo::resizeEvent(QResizeEvent*) {
    m_agentPicture->setGeometry(17, 5, 24, 24);
    m_orgPicture->setGeometry(17, 125, 24, 24);
    for (const Place& p : kPlaces) {
        Label(p.edit)->setGeometry(p.labelX, p.labelY, p.labelWidth, 25);
        Edit(p.edit)->setGeometry(p.editX, p.editY, 200, 25);
    }
}

void CDlgSetInfo::keyPressEvent(QKeyEvent* event) {
    // Accepting keeps a key that reached the page from going on to its parent.
    event->accept();
}

bool CDlgSetInfo::eventFilter(QObject* watched, QEvent* event) {
    // Every key goes nowhere: neither into the fields nor to the windows above.
    if (event->type() == QEvent::KeyPress) {
        event->accept();
        return true;
    }
    // Only key presses are taken, so mouse events still reach the edits.
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
