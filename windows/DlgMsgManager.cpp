/*
 * Lets the agent edit the canned-phrase file. Each button handler reads the two fields, checks
 * them, opens a fresh CPhraseXml on PhraseFilePath() and turns the result code into a message box.
 * Successful edits go through Changed(), which rebuilds the tree from the file, posts
 * PhrasesChanged and then reports success. The tree is only read through left clicks on its
 * viewport, caught by the event filter. These clicks copy the clicked group and phrase into the
 * fields, so the delete buttons act on whatever the fields hold. Buttons are kept in an id list
 * that Button() searches.
 */
#include "windows/DlgMsgManager.h"

#include "controls/Fonts.h"
#include "controls/MessageBox.h"
#include "controls/PhraseTree.h"
#include "controls/SkinButton.h"
#include "controls/EditLimit.h"
#include "data/PhraseFile.h"
#include "platform/Paths.h"
#include "windows/WindowKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTreeWidget>

namespace velmora {
namespace {

// Caption of the boxes that ask for a missing field; the other notices use ShowMessageBox's
// default caption.
const QString kNoticeCaption = QStringLiteral("Velmora提示");

// What the agent reads when the phrase file itself failed (it could not be read or written back).
QString FileFailure(const QString& operation) {
    return QStringLiteral("常用语文件读写失败，%1失败").arg(operation);
}

} // namespace

// The layout is given in dialog units through DluRect, and the tree is filled from the file only
// after every control exists.
CDlgMsgManager::CDlgMsgManager(QWidget* owner) : QDialog(owner, Qt::Window | Qt::FramelessWindowHint) {
    m_background.load(JoinPath(GetCurrentDir(), QStringLiteral("res/msg_manage_bk.bmp")));
    setFont(MakePointFont(QStringLiteral("宋体"), 90));
    setFixedSize(kWidth, kHeight);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tree"));
    m_tree->setGeometry(DluRect(7, 55, 134, 221));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    // The filter sits on the viewport, not the tree, because a scroll area's mouse events arrive
    // at its viewport; see eventFilter.
    m_tree->viewport()->installEventFilter(this);

    AddButton(IdAddGroup, QStringLiteral("新建组"), DluRect(17, 28, 50, 14));
    AddButton(IdDeleteGroup, QStringLiteral("删除组"), DluRect(83, 28, 50, 14));
    AddButton(IdAddPhrase, QStringLiteral("新建消息"), DluRect(163, 40, 50, 14));
    AddButton(IdDeletePhrase, QStringLiteral("删除内容"), DluRect(223, 40, 50, 14));
    // Only the four action buttons are in m_buttons at this point, so they share one skin; the
    // close button gets its own below.
    for (auto& [id, button] : m_buttons)
        button->LoadSkinBitmaps(144, 145, 145, 0, 134, 0);
    CxSkinButton* close = AddButton(IdClose, QString(), DluRect(399, 1, 28, 15));
    close->LoadSkinBitmaps(238, 239, 239, 0, 138, 0);

    m_groupName = new QLineEdit(this);
    m_groupName->setGeometry(DluRect(163, 78, 209, 14));
    // Only the group name is limited while typing; the phrase field takes any length.
    LimitTyping(m_groupName, kGroupNameLimit);
    m_phrase = new QLineEdit(this);
    m_phrase->setGeometry(DluRect(163, 113, 214, 118));
    m_phrase->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* groupLabel = new QLabel(QStringLiteral("组名（组名不能重复）"), this);
    groupLabel->setGeometry(DluRect(163, 67, 81, 8));
    auto* phraseLabel = new QLabel(QStringLiteral("内容（同一个组里，常用语不能重复）"), this);
    phraseLabel->setGeometry(DluRect(163, 103, 137, 8));
    for (QLabel* label : {groupLabel, phraseLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->adjustSize(); // the Chinese font may be wider than the template's
    }

    connect(Button(IdAddGroup), &QPushButton::clicked, this, &CDlgMsgManager::OnBtnAddGroup);
    connect(Button(IdAddPhrase), &QPushButton::clicked, this, &CDlgMsgManager::OnBtnAddPhrase);
    connect(Button(IdDeleteGroup), &QPushButton::clicked, this, &CDlgMsgManager::OnBtnDeleteGroup);
    connect(Button(IdDeletePhrase), &QPushButton::clicked, this, &CDlgMsgManager::OnBtnDeletePhrase);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    new WindowDragger(this);
    CenterOnOwner();
    RefillTree();
    // The rounded mask is cut after setFixedSize, so it matches the final size.
    setMask(RoundedWindowRegion(size(), 7));
}

CxSkinButton* CDlgMsgManager::AddButton(int id, const QString& text, const QRect& geometry) {
    auto* button = new CxSkinButton(text, this);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    m_buttons.emplace_back(id, button);
    return button;
}

// Linear search of the id list; an id with no button, such as IdTree, gives nullptr.
CxSkinButton* CDlgMsgManager::Button(int id) const {
    for (const auto& [buttonId, button] : m_buttons)
        if (buttonId == id)
            return button;
    return nullptr;
}

// Centres on the owner's top-level window while that is visible, otherwise on this window's
// screen's available area, and stays put if neither gives a rectangle. For example, an area of
// 1920 by 1080 at the origin has its centre at (959, 539), so the 635 by 480 window moves to (642,
// 299).
void CDlgMsgManager::CenterOnOwner() {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (const QScreen* screen = this->screen())
        area = screen->availableGeometry();
    if (!area.isEmpty())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void CDlgMsgManager::RefillTree() {
    // A new CPhraseXml reads the file each time, so the tree shows what is stored now rather than
    // a cached copy.
    FillPhraseTree(m_tree, CPhraseXml(PhraseFilePath()));
}

void CDlgMsgManager::Changed(const QString& message) {
    RefillTree();
    // Queued, so the owner's reload runs later from the event loop and not inside this handler.
    QMetaObject::invokeMethod(
        this, [this] { emit PhrasesChanged(); }, Qt::QueuedConnection);
    Tell(message);
}

void CDlgMsgManager::Tell(const QString& text) {
    ShowMessageBox(this, text);
}

void CDlgMsgManager::TellEmpty(const QString& text) {
    ShowMessageBox(this, text, kNoticeCaption);
}

void CDlgMsgManager::OnBtnAddGroup() {
    const QString group = m_groupName->text();
    if (group.isEmpty()) {
        TellEmpty(QStringLiteral("请输入要添加组的名称!"));
        return;
    }
    // AddGroup gives 0 when the group was added and 1 when the name exists; any other code is
    // treated as a file failure.
    switch (CPhraseXml(PhraseFilePath()).AddGroup(group)) {
    case 0:
        Changed(QStringLiteral("添加组成功"));
        break;
    case 1:
        Tell(QStringLiteral("该组已经存在"));
        break;
    default:
        Tell(FileFailure(QStringLiteral("添加组")));
        break;
    }
}

void CDlgMsgManager::OnBtnAddPhrase() {
    const QString group = m_groupName->text();
    const QString phrase = m_phrase->text();
    if (group.isEmpty()) {
        TellEmpty(QStringLiteral("组名不能为空"));
        return;
    }
    if (phrase.isEmpty()) {
        TellEmpty(QStringLiteral("内容不能为空"));
        return;
    }
    // AddPhrase counts the other way round: 1 when the phrase was added, 0 when it is already in
    // the group, PHRASE_NO_GROUP when the group is missing; anything else is a file failure.
    switch (CPhraseXml(PhraseFilePath()).AddPhrase(group, phrase)) {
    case 1:
        Changed(QStringLiteral("添加常用语成功"));
        break;
    case 0:
        Tell(QStringLiteral("该常用语已经存在"));
        break;
    case PHRASE_NO_GROUP:
        Tell(QStringLiteral("该组不存在，添加常用语失败"));
        break;
    default:
        Tell(FileFailure(QStringLiteral("添加常用语")));
        break;
    }
}

void CDlgMsgManager::OnBtnDeleteGroup() {
    const QString group = m_groupName->text();
    if (group.isEmpty()) {
        TellEmpty(QStringLiteral("请选中你要删除的组!"));
        return;
    }
    // Nothing is deleted unless the agent answers OK; any other answer returns.
    if (ShowMessageBox(this, QStringLiteral("删除组后将不能恢复,你确定删除吗?"), QStringLiteral("警告"),
                       MbOkCancel) != IdOk)
        return;
    // DeleteGroup gives 1 when the group was deleted, 0 when there is no such group, and any other
    // code is a file failure.
    switch (CPhraseXml(PhraseFilePath()).DeleteGroup(group)) {
    case 1:
        Changed(QStringLiteral("删除组成功"));
        break;
    case 0:
        Tell(QStringLiteral("该组不存在，删除组失败"));
        break;
    default:
        Tell(FileFailure(QStringLiteral("删除组")));
        break;
    }
}

void CDlgMsgManager::OnBtnDeletePhrase() {
    const QString group = m_groupName->text();
    const QString phrase = m_phrase->text();
    if (phrase.isEmpty()) {
        TellEmpty(QStringLiteral("请选中你要删除的内容!"));
        return;
    }
    if (group.isEmpty())
        return; // a typed phrase without a group: nothing happens
    // Same codes as DeleteGroup: 1 deleted, 0 not found in that group, others a file failure.
    switch (CPhraseXml(PhraseFilePath()).DeletePhrase(group, phrase)) {
    case 1:
        Changed(QStringLiteral("删除常用语成功"));
        break;
    case 0:
        Tell(QStringLiteral("该常用语不存在"));
        break;
    default:
        Tell(FileFailure(QStringLiteral("删除常用语")));
        break;
    }
}

// A phrase (an item with a parent) fills both fields. A group toggles and fills only the group
// name, with the phrase cleared. Empty space clears both fields, so the delete buttons then
// refuse.
void CDlgMsgManager::OnTreeClick(const QPoint& viewportPos) {
    const QModelIndex index = m_tree->indexAt(viewportPos);
    QTreeWidgetItem* item = m_tree->itemFromIndex(index);
    if (item && item->parent()) {
        m_phrase->setText(item->text(0));
        m_groupName->setText(item->parent()->text(0));
        return;
    }
    if (item) {
        // A press on the expand button has toggled the group already.
        const bool onButton = viewportPos.x() < m_tree->visualRect(index).x();
        if (!onButton)
            item->setExpanded(!item->isExpanded());
    }
    m_phrase->clear();
    m_groupName->setText(item ? item->text(0) : QString());
}

bool CDlgMsgManager::eventFilter(QObject* watched, QEvent* event) {
    // A click on the tree's empty space sends no itemClicked: the viewport's release covers both.
    if (watched == m_tree->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the left button selects; right and middle releases are ignored here.
        if (mouse->button() == Qt::LeftButton)
            OnTreeClick(mouse->position().toPoint());
    }
    // The base result is returned, so the tree still handles the release as usual.
    return QDialog::eventFilter(watched, event);
}

void CDlgMsgManager::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_background.isNull())
        painter.drawImage(QRect(0, 0, 634, 479), m_background);
}

} // namespace velmora
