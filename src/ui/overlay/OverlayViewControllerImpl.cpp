#include "ui/overlay/OverlayViewControllerImpl.h"

#include <array>

#include "overlay/OverlayPlacement.h"
#include "ui/Style.h"

namespace parlovo {

namespace {

struct GlowLayer {
    int tag;
    int blurRadius;
    double alpha;
};

// Back to front: each copy is blurred more and fainter than the one before.
constexpr std::array<GlowLayer, 5> kGlowLayers{
    {{100, 2, 1.0}, {101, 4, 1.0}, {102, 8, 0.9}, {103, 16, 0.7}, {104, 26, 0.4}}};

// Frames from the bottom-left layout (x, y, w, h) turned into top-left terms of the 130-high root.
QRect topLeft(int x, int y, int w, int h) { return QRect(x, kOverlayHeight - y - h, w, h); }

const QRect kWaterfallFrame = topLeft(50, 40, 260, 90);
const QRect kLabelFrame = topLeft(4, 0, 352, 40);

}  // namespace

OverlayViewControllerImpl::OverlayViewControllerImpl(QObject* parent) : QObject(parent) {}

OverlayViewControllerImpl::~OverlayViewControllerImpl() {
    if (ownsRoot_ && root_ && !root_->parent()) delete root_.data();
}

void OverlayViewControllerImpl::loadView() {
    if (root_) return;
    auto* root = new QWidget();
    root->setObjectName("overlayRoot");
    root->setFixedSize(kOverlayWidth, kOverlayHeight);
    root->setAttribute(Qt::WA_TranslucentBackground);
    root->setAttribute(Qt::WA_TransparentForMouseEvents);
    root->setAutoFillBackground(false);

    // Children stack in creation order: the glow layers, the waterfall, the teal text.
    for (const auto& layer : kGlowLayers) {
        // Each label spans the whole root so its glow can spread beyond the text frame.
        auto* label = new OverlayLabel(kLabelFrame, QColor::fromRgbF(0, 0, 0, static_cast<float>(layer.alpha)),
                                       layer.blurRadius, root);
        label->setGeometry(0, 0, kOverlayWidth, kOverlayHeight);
        label->setProperty("tag", layer.tag);
        shadowLabels_.push_back(label);
    }
    waterfall_ = new WaterfallViewImpl(root);
    waterfall_->setObjectName("waterfall");
    waterfall_->setGeometry(kWaterfallFrame);
    transcriptLabel_ = new OverlayLabel(kLabelFrame, style::kTeal, 0, root);
    transcriptLabel_->setObjectName("transcriptLabel");
    transcriptLabel_->setGeometry(0, 0, kOverlayWidth, kOverlayHeight);

    root_ = root;
    ownsRoot_ = true;
}

QWidget* OverlayViewControllerImpl::view() {
    loadView();
    return root_;
}

WaterfallView& OverlayViewControllerImpl::waterfall() {
    loadView();
    return *waterfall_;
}

void OverlayViewControllerImpl::updateTranscript(const std::string& text) {
    pendingText_ = text;
    if (updateScheduled_) return;
    updateScheduled_ = true;
    // Queued on this object, so it is dropped if the controller is gone.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void OverlayViewControllerImpl::refresh() {
    if (!pendingText_) return;
    updateScheduled_ = false;
    loadView();
    const QString text = QString::fromStdString(*pendingText_);
    const QString shown =
        OverlayLabel::headTruncated(text, transcriptLabel_->font(), kLabelFrame.width(), OverlayLabel::kMaxLines);
    transcriptLabel_->setText(text, shown);
    for (auto* label : shadowLabels_) label->setText(text, shown);
    Q_EMIT transcriptRefreshed(text);
}

}  // namespace parlovo
