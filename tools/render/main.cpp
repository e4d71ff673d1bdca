// Renders one built-in picture: one or more SVG layers painted in order onto a transparent
// canvas of the requested size, with optional text substitutions applied to every layer
// (used to recolour a shared drawing), saved as PNG.
//
//   karvel-render --svg-root DIR --out FILE --size WxH LAYER... [FROM=TO]...
//
// A LAYER is a path below DIR, optionally followed by @x,y,w,h to place it in a part of the
// canvas; without it the layer fills the canvas. Any warning from the SVG reader fails the
// run, so a drawing that uses something the reader ignores never reaches the program.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QSvgRenderer>
#include <QVector>

#include <cstdio>

namespace {

struct Layer
{
    QString file;
    QRectF place; // empty: the whole canvas
};

struct Substitution
{
    QByteArray from;
    QByteArray to;
};

QStringList svgWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        svgWarnings.append(message);
    }
}

// Build machines often run without a session runtime folder; that note is not ours to report.
void quietStartup(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(QLatin1String("QStandardPaths:"))) {
        qt_message_output(type, context, message);
    }
}

int fail(const QString &message)
{
    std::fprintf(stderr, "karvel-render: %s\n", qPrintable(message));
    return 1;
}

bool parseLayer(const QString &arg, Layer *layer)
{
    const int at = arg.indexOf(QLatin1Char('@'));
    layer->file = at < 0 ? arg : arg.left(at);
    if (layer->file.isEmpty()) {
        return false;
    }
    if (at < 0) {
        return true;
    }
    const QStringList parts = arg.mid(at + 1).split(QLatin1Char(','));
    if (parts.size() != 4) {
        return false;
    }
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).toDouble(&ok);
        if (!ok) {
            return false;
        }
    }
    if (v[2] <= 0 || v[3] <= 0) {
        return false;
    }
    layer->place = QRectF(v[0], v[1], v[2], v[3]);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // A build step never has a display; fonts still come from fontconfig.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietStartup);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(nullptr);

    QString svgRoot;
    QString outFile;
    QSize size;
    QVector<Layer> layers;
    QVector<Substitution> substitutions;

    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--svg-root") || arg == QLatin1String("--out") ||
            arg == QLatin1String("--size")) {
            if (i + 1 >= args.size()) {
                return fail(QStringLiteral("%1 needs a value").arg(arg));
            }
            const QString value = args.at(++i);
            if (arg == QLatin1String("--svg-root")) {
                svgRoot = value;
            } else if (arg == QLatin1String("--out")) {
                outFile = value;
            } else {
                const QRegularExpressionMatch m =
                    QRegularExpression(QStringLiteral("^(\\d{1,4})x(\\d{1,4})$")).match(value);
                if (!m.hasMatch()) {
                    return fail(QStringLiteral("bad size '%1', expected WxH").arg(value));
                }
                size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
                if (size.isEmpty() || size.width() > 4096 || size.height() > 4096) {
                    return fail(QStringLiteral("size '%1' is out of range").arg(value));
                }
            }
        } else if (arg.contains(QLatin1Char('='))) {
            const int eq = arg.indexOf(QLatin1Char('='));
            if (eq == 0) {
                return fail(QStringLiteral("substitution '%1' has nothing to replace").arg(arg));
            }
            substitutions.append({arg.left(eq).toUtf8(), arg.mid(eq + 1).toUtf8()});
        } else {
            Layer layer;
            if (!parseLayer(arg, &layer)) {
                return fail(QStringLiteral("bad layer '%1', expected FILE[@x,y,w,h]").arg(arg));
            }
            layers.append(layer);
        }
    }

    if (svgRoot.isEmpty() || outFile.isEmpty() || !size.isValid() || size.isEmpty() ||
        layers.isEmpty()) {
        return fail(QStringLiteral(
            "usage: karvel-render --svg-root DIR --out FILE --size WxH LAYER... [FROM=TO]..."));
    }

    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);

    qInstallMessageHandler(collectWarnings);
    for (const Layer &layer : qAsConst(layers)) {
        const QString path = QDir(svgRoot).filePath(layer.file);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return fail(QStringLiteral("cannot read %1").arg(path));
        }
        QByteArray svg = file.readAll();
        for (const Substitution &s : qAsConst(substitutions)) {
            svg.replace(s.from, s.to);
        }
        svgWarnings.clear();
        QSvgRenderer renderer(svg);
        if (!renderer.isValid() || !svgWarnings.isEmpty()) {
            return fail(QStringLiteral("%1 is not a usable SVG drawing: %2")
                            .arg(path, svgWarnings.join(QStringLiteral("; "))));
        }
        renderer.render(&painter,
                        layer.place.isEmpty() ? QRectF(QPointF(0, 0), size) : layer.place);
        if (!svgWarnings.isEmpty()) {
            return fail(QStringLiteral("%1: %2").arg(path, svgWarnings.join(QStringLiteral("; "))));
        }
    }
    painter.end();
    qInstallMessageHandler(nullptr);

    // An empty picture is always a drawing mistake (wrong placement, wrong colour swap).
    bool anyInk = false;
    for (int y = 0; y < canvas.height() && !anyInk; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                anyInk = true;
                break;
            }
        }
    }
    if (!anyInk) {
        return fail(QStringLiteral("%1 came out fully transparent").arg(outFile));
    }

    if (!QDir().mkpath(QFileInfo(outFile).absolutePath())) {
        return fail(QStringLiteral("cannot create the folder of %1").arg(outFile));
    }
    // Written aside and renamed, so an interrupted build never leaves a half picture that
    // looks up to date.
    QSaveFile target(outFile);
    if (!target.open(QIODevice::WriteOnly) ||
        !canvas.convertToFormat(QImage::Format_ARGB32).save(&target, "PNG") || !target.commit()) {
        return fail(QStringLiteral("cannot write %1").arg(outFile));
    }
    return 0;
}
