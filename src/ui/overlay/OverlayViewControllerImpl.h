#pragma once
// The overlay's content: the waterfall and, under it, the live transcript in teal over five
// dark, increasingly blurred copies that keep it readable on any background.
// updateTranscript() coalesces: any number of calls within one event-loop turn lead to one
// refresh showing the last text. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "overlay/OverlayViewController.h"
#include "ui/overlay/OverlayLabel.h"
#include "ui/overlay/WaterfallViewImpl.h"

namespace parlovo {

class OverlayViewControllerImpl : public QObject, public OverlayViewController {
    Q_OBJECT
public:
    explicit OverlayViewControllerImpl(QObject* parent = nullptr);
    ~OverlayViewControllerImpl() override;

    // Builds the views once; the root view (360 × 130) is owned by whoever it is given to
    // (the panel), or by this controller until then.
    void loadView();
    QWidget* view();

    void updateTranscript(const std::string& text) override;
    WaterfallView& waterfall() override;

    WaterfallViewImpl* waterfallView() const { return waterfall_; }
    OverlayLabel* transcriptLabel() const { return transcriptLabel_; }
    const std::vector<OverlayLabel*>& shadowLabels() const { return shadowLabels_; }

Q_SIGNALS:
    // After each refresh of the labels, with the text they were given.
    void transcriptRefreshed(const QString& text);

private:
    void refresh();

    QPointer<QWidget> root_;
    bool ownsRoot_ = false;
    WaterfallViewImpl* waterfall_ = nullptr;
    OverlayLabel* transcriptLabel_ = nullptr;
    std::vector<OverlayLabel*> shadowLabels_;
    std::optional<std::string> pendingText_;
    bool updateScheduled_ = false;
};

}  // namespace parlovo
