#pragma once

#include <QVariant>
#include <QWidget>

// What the device main page needs of the curve panel that fills its lower band. The panel
// lives in a library above this one, so the page holds it through this interface; the
// program builds the real panel and hands it to the page.
//
// No meta-object of its own: connect readDeviceCurveFromDb with a member-function pointer
// (&CurveSink::readDeviceCurveFromDb), which calls the panel's override.
class CurveSink : public QWidget
{
public:
    explicit CurveSink(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }
    ~CurveSink() override = default;

    // Whether values of this register are taken; the page asks before each appendValue.
    virtual bool isTracked(int address) const = 0;
    // One live value of a device: server address, register address, the value (a number:
    // the decoded value, or the raw register for the two gauges).
    virtual void appendValue(int server, int address, const QVariant &value) = 0;
    // Whether the next value of this register makes a sample: the page then asks for it as
    // one, which a person's run to a late unit lets through at every other turn of the unit,
    // so the run leaves no hole.
    virtual bool sampleDue(int address) const
    {
        Q_UNUSED(address)
        return false;
    }
    // Re-applies the texts for the current "language"; called by the page's translate.
    virtual void translate() = 0;
    // A device was selected (also the same one again): reload its stored curves. Connected
    // to the page's selectOneDevice.
    virtual void readDeviceCurveFromDb() = 0;
};
