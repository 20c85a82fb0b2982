/*
 * Shows a blacklist, held by reference, in a dialog. The constructor builds a list beside two
 * read-only fields and fills it. FillList rebuilds the list from the blacklist's entries, sorted
 * by id, and selects the first row. OnSelChangeList copies the current row's id and block time
 * into the fields and into m_selectedVid. OnBtnUnblock removes that id and refills. Unblocking
 * acts on m_selectedVid, not on the list's current row.
 */
#include "windows/BlackNameManagerDlg.h"

#include "app/VisitorEvent.h"
#include "controls/Fonts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

namespace velmora {

CBlackNameManagerDlg::CBlackNameManagerDlg(CBlacklist& blacklist, QWidget* parent)
    : QDialog(parent), m_blacklist(blacklist), m_list(new QListWidget(this)), m_vidField(new QLineEdit(this)),
      m_timeField(new QLineEdit(this)), m_unblock(new QPushButton(QStringLiteral("解除屏蔽"), this)) {
    setWindowTitle(QStringLiteral("屏蔽访客"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setFont(MakePointFont(QStringLiteral("宋体"), 90));
    m_vidField->setReadOnly(true);
    m_timeField->setReadOnly(true);
    m_unblock->setDefault(true);
    // Room for a whole block time.
    for (QLineEdit* field : {m_vidField, m_timeField})
        field->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("0000-00-00 00:00")) +
                               16);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_list, 0, 0, 5, 1);
    layout->addWidget(new QLabel(QStringLiteral("访客ＩＤ："), this), 0, 1);
    layout->addWidget(m_vidField, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("屏蔽时间："), this), 2, 1);
    layout->addWidget(m_timeField, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_unblock);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 5, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    resize(360, 220);

    // A row of -1 means there is no current row, and it leaves the fields and the selected id as
    // they are.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            OnSelChangeList();
    });
    connect(m_unblock, &QPushButton::clicked, this, &CBlackNameManagerDlg::OnBtnUnblock);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    FillList();
}

void CBlackNameManagerDlg::FillList() {
    // Signals stay blocked while the list is cleared and filled, so currentRowChanged fires for
    // none of these steps. That is why the first row is shown by calling OnSelChangeList directly.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    m_vidField->clear();
    m_timeField->clear();
    // An empty list has no selection: a later unblock must not lift a block that is no longer shown.
    m_selectedVid.clear();

    QStringList vids;
    for (const BLACKNAME& entry : m_blacklist.Entries())
        vids.append(entry.vid);
    // QString::compare with its default case-sensitive mode orders by UTF-16 code units, so "B"
    // sorts before "a".
    std::sort(vids.begin(), vids.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    m_list->addItems(vids);
    if (m_list->count() > 0) {
        m_list->setCurrentRow(0);
        OnSelChangeList();
    }
}

void CBlackNameManagerDlg::OnSelChangeList() {
    const QListWidgetItem* current = m_list->currentItem();
    m_selectedVid = current != nullptr ? current->text() : QString();
    m_vidField->setText(m_selectedVid);
    m_timeField->setText(m_blacklist.BlockTime(m_selectedVid));
}

void CBlackNameManagerDlg::OnBtnUnblock() {
    const QString vid = m_selectedVid;
    // With nothing selected, the dialog only refills.
    if (!vid.isEmpty())
        m_blacklist.Remove(vid);
    FillList();
}

} // namespace velmora
