#include "skin/PictureToolBar.h"

#include "skin/ErrorBox.h"
#include "skin/PictureButton.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QToolTip>

#include <algorithm>

namespace tunelix::skin {

namespace {
constexpr int kTopMargin = 2;
constexpr int kReflection = 16; // height of the mirrored picture under an item
} // namespace

// An item's stop for the keyboard and its face for screen readers: an invisible
// checkable button over the item's picture that the mouse passes through.
class PictureToolBarItem : public QAbstractButton
{
public:
    explicit PictureToolBarItem(QWidget *parent)
        : QAbstractButton(parent)
    {
        // One item is always selected: screen readers see a group of radio buttons.
        setCheckable(true);
        setAutoExclusive(true);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus() || !m_focusMark)
            return;
        QPainter p(this);
        paintFocusMark(p, rect());
    }

    void focusInEvent(QFocusEvent *event) override
    {
        // The arrow keys move the keyboard between the items too.
        m_focusMark = marksFocusFor(event->reason()) || event->reason() == Qt::OtherFocusReason;
        QAbstractButton::focusInEvent(event);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        m_focusMark = false;
        QAbstractButton::focusOutEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Enter selects as Space does.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
            event->accept();
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    bool m_focusMark = false;
};

PictureToolBar::PictureToolBar(QWidget *parent)
    : QWidget(parent)
{
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.setDuration(200);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void PictureToolBar::setBackground(const QPixmap &picture)
{
    m_background = picture;
    update();
}

void PictureToolBar::setItemSize(const QSize &size)
{
    m_itemSize = size;
    placeItemWidgets();
    update();
}

void PictureToolBar::setItemSpacing(int pixels)
{
    m_spacing = pixels;
    placeItemWidgets();
    update();
}

void PictureToolBar::addItem(Item item)
{
    m_items.push_back(std::move(item));
    const int index = count() - 1;
    auto *widget = new PictureToolBarItem(this);
    connect(widget, &QAbstractButton::clicked, this, [this, index] {
        runHandler(this, [&] { selectItem(index); });
        showSelectionInItemWidgets();
    });
    m_itemWidgets.push_back(widget);
    placeItemWidgets();
    showSelectionInItemWidgets();
    update();
}

void PictureToolBar::setItemName(int index, const QString &name)
{
    if (index < 0 || index >= count())
        return;
    PictureToolBarItem *widget = m_itemWidgets[static_cast<size_t>(index)];
    widget->setAccessibleName(name);
    widget->setText(name); // never drawn; what Qt's button reports as its text
}

QString PictureToolBar::itemName(int index) const
{
    return index >= 0 && index < count() ? m_itemWidgets[static_cast<size_t>(index)]->accessibleName() : QString();
}

QWidget *PictureToolBar::itemWidget(int index) const
{
    return index >= 0 && index < count() ? m_itemWidgets[static_cast<size_t>(index)] : nullptr;
}

void PictureToolBar::placeItemWidgets()
{
    for (int i = 0; i < count(); ++i)
        m_itemWidgets[static_cast<size_t>(i)]->setGeometry(itemRect(i));
}

void PictureToolBar::showSelectionInItemWidgets()
{
    for (int i = 0; i < count(); ++i)
        m_itemWidgets[static_cast<size_t>(i)]->setChecked(i == m_selected);
}

void PictureToolBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeItemWidgets();
}

bool PictureToolBar::event(QEvent *event)
{
    // The items' names are their tool tips.
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString name = itemName(itemAt(help->pos()));
        if (name.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), name, this, itemRect(itemAt(help->pos())));
        return true;
    }
    return QWidget::event(event);
}

void PictureToolBar::setSelectedIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    m_selected = m_previous = index;
    showSelectionInItemWidgets();
    update();
}

void PictureToolBar::selectItem(int index)
{
    if (index < 0 || index >= count())
        return;
    const bool changed = index != m_selected;
    if (changed) {
        m_previous = m_selected;
        m_selected = index;
        m_fade.stop();
        if (isVisible())
            m_fade.start();
        showSelectionInItemWidgets();
        update();
    }
    // Copies: a handler may rebuild the items or the handlers.
    if (const auto onClick = m_items[static_cast<size_t>(index)].onClick)
        onClick();
    if (changed && onChange) {
        const auto change = onChange;
        change(index);
    }
}

QRect PictureToolBar::itemRect(int index) const
{
    const int n = count();
    const int total = n * m_itemSize.width() + std::max(0, n - 1) * m_spacing;
    const int left = (width() - total) / 2;
    return { QPoint(left + index * (m_itemSize.width() + m_spacing), kTopMargin), m_itemSize };
}

int PictureToolBar::itemAt(const QPoint &pos) const
{
    for (int i = 0; i < count(); ++i) {
        if (itemRect(i).contains(pos))
            return i;
    }
    return -1;
}

void PictureToolBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int index = itemAt(event->position().toPoint());
    if (index < 0) {
        event->ignore(); // the panel under the toolbar may drag the window
        return;
    }
    event->accept();
    runHandler(this, [&] { selectItem(index); });
}

void PictureToolBar::paintItem(QPainter &p, int index, qreal selectedness)
{
    const Item &it = m_items[static_cast<size_t>(index)];
    const QRect r = itemRect(index);
    if (selectedness > 0.0) {
        // The glow: a soft ellipse of the item's colour behind and under the picture.
        QColor inner = it.glow;
        inner.setAlphaF(0.55 * selectedness);
        QColor outer = it.glow;
        outer.setAlphaF(0.0);
        const QPointF centre(r.center().x() + 0.5, r.bottom() - r.height() * 0.25);
        QRadialGradient g(centre, r.width() * 0.62);
        g.setColorAt(0.0, inner);
        g.setColorAt(1.0, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(centre, r.width() * 0.62, r.height() * 0.42);
    }
    const QPixmap &pm = (selectedness >= 0.5 && !it.selected.isNull()) ? it.selected : it.normal;
    if (pm.isNull())
        return;
    p.drawPixmap(r, pm);

    // The reflection: the picture's lower part mirrored, fading out downwards.
    const QRect mirror(r.left(), r.bottom() + 1, r.width(), kReflection);
    QImage flipped = pm.toImage().mirrored(false, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter mask(&flipped);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, flipped.height() * kReflection / qreal(r.height()));
        fade.setColorAt(0.0, QColor(0, 0, 0, 90));
        fade.setColorAt(1.0, QColor(0, 0, 0, 0));
        mask.fillRect(flipped.rect(), fade);
    }
    const int srcHeight = int(flipped.height() * kReflection / qreal(r.height()));
    p.drawImage(mirror, flipped, QRect(0, 0, flipped.width(), srcHeight));
}

void PictureToolBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_background.isNull())
        p.fillRect(rect(), QColor(222, 235, 250));
    else
        p.drawPixmap(rect(), m_background);

    const bool fading = m_fade.state() == QAbstractAnimation::Running;
    const qreal t = fading ? m_fade.currentValue().toReal() : 1.0;
    for (int i = 0; i < count(); ++i) {
        qreal s = 0.0;
        if (i == m_selected)
            s = t;
        else if (fading && i == m_previous)
            s = 1.0 - t;
        paintItem(p, i, s);
    }
}

} // namespace tunelix::skin
