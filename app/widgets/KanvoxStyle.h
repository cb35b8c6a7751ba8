// The program's style: small icons of 22 pixels, recent-file entries sized
// from the browser's icon size.
#pragma once

#include <QProxyStyle>

class KanvoxStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};
