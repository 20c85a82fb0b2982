#pragma once

#include <QDialog>
#include <QImage>

class QLineEdit;
class QTreeWidget;

namespace velmora {

class CxSkinButton;

// The canned-phrase manager: the phrase file xml/message.xml (under the current directory) as a tree,
// two fields for a group name and a phrase, and buttons that add and delete groups and phrases. After
// each change it refills its tree and posts PhrasesChanged, so that its owner reloads its own tree.
//
// Usage: the owner constructs it once (hidden) with itself as parent and connects PhrasesChanged;
// CenterOnOwner() and show() whenever the agent asks for it. The close button only hides it.
class CDlgMsgManager : public QDialog {
    Q_OBJECT
public:
    // Control ids of the window.
    enum ControlId {
        IdDeleteGroup = 1060,
        IdAddPhrase = 1061,
        IdAddGroup = 1062,
        IdDeletePhrase = 1063,
        IdTree = 1067,
        IdGroupName = 1068,
        IdPhrase = 1069,
        IdClose = 1070,
    };
    static constexpr int kWidth = 635;
    static constexpr int kHeight = 480;
    static constexpr int kGroupNameLimit = 50;

    explicit CDlgMsgManager(QWidget* owner = nullptr);

    void CenterOnOwner();

    // The button handlers and the tree click (at a point of the tree's viewport).
    void OnBtnAddGroup();
    void OnBtnAddPhrase();
    void OnBtnDeleteGroup();
    void OnBtnDeletePhrase();
    void OnTreeClick(const QPoint& viewportPos);

    QTreeWidget* Tree() const { return m_tree; }
    QLineEdit* GroupNameEdit() const { return m_groupName; }
    QLineEdit* PhraseEdit() const { return m_phrase; }
    CxSkinButton* Button(int id) const;

signals:
    // Posted (queued) after every successful change of the phrase file.
    void PhrasesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CxSkinButton* AddButton(int id, const QString& text, const QRect& geometry);
    void RefillTree();
    // Refills the tree, posts PhrasesChanged and then tells the agent.
    void Changed(const QString& message);
    void Tell(const QString& text);
    void TellEmpty(const QString& text);

    QImage m_background;
    QTreeWidget* m_tree;
    QLineEdit* m_groupName;
    QLineEdit* m_phrase;
    std::vector<std::pair<int, CxSkinButton*>> m_buttons;
};

} // namespace velmora
