// The chart layer through which the user draws, selects, moves, recolours and deletes drawings on one pane,
// and that writes the whole list to its store after every saving change. UI thread only; a screen owns it
// through a shared pointer, adds it to its controller and binds it to a chart id with use().
#pragma once

#include <QImage>
#include <QObject>
#include <QPen>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "tn_charts/controller.h"
#include "tn_charts/data.h"
#include "tn_charts/frame.h"
#include "tn_charts_finance/drawings.h"

namespace tn {

class TnDrawingLayer : public QObject, public TnChartLayer {
  Q_OBJECT
 public:
  // Asks the user for a note's text; done runs once with the text, or none when the user cancelled. done may
  // run after the layer has been bound to another chart: the layer then ignores it.
  using AskText = std::function<void(std::function<void(std::optional<QString>)> done)>;

  TnDrawingLayer(std::shared_ptr<TnBars> bars, AskText askText, std::shared_ptr<TnDrawingStore> store,
                 QString paneId = QStringLiteral("price"));
  ~TnDrawingLayer() override;

  // In painting order. A screen may replace the contents and then repaint the chart (nothing is saved).
  std::vector<std::shared_ptr<TnDrawing>> drawings;

  // Binds a chart id and loads its drawings on a later turn; a load for an earlier binding is dropped.
  // loaded runs once the drawings of this binding are in place (not for a dropped load).
  void use(const std::string& chartId, std::function<void()> loaded = {});
  void setTool(std::optional<TnDrawKind> kind);
  void setColor(int index);
  void setMagnet(bool on);
  void deleteSelected();
  void clearAll();

  double indexOf(double time) const;
  double timeOf(double index) const;

  std::optional<TnDrawKind> tool() const { return tool_; }
  bool magnet() const { return magnet_; }
  int color() const { return color_; }
  const std::shared_ptr<TnDrawing>& selected() const { return selected_; }
  const std::shared_ptr<TnDrawing>& pending() const { return pending_; }
  const std::string& chartId() const { return chartId_; }
  const QString& paneId() const { return paneId_; }
  TnChartController* controller() const { return controller_; }
  // The laid-out texts of notes and labels (tests record what is drawn through it).
  TextCache& textCache() { return text_; }
  // The drawings depend on the bars' times only, which a streamed tick leaves alone, and are drawn within the
  // painter's clip: a kept chart image with drawings repaints only the strip a tick reaches.
  bool tailSafe() const override { return true; }
  // The old and new places of the drawings changed since the last paint (dragged, added, recoloured,
  // selected, removed); false when the view, the pane, the theme or the order of the others changed, after
  // clearAll or use, and when more than a few drawings changed.
  bool changedRegion(TnChartController& controller, QSizeF size, double dpr,
                     std::vector<QRectF>& out) override;
  // How the last frame into an image came by its lines and fills: the kept picture as it was, the kept
  // picture shifted by a pan with only its edges painted again, the kept picture painted again only where
  // drawings changed (while a drawing is dragged: its own picture alone), or painted whole.
  enum class PictureUse { kept, shifted, patched, painted };
  PictureUse lastPictureUse() const { return pictureUse_; }

  // (drawing, part) under a position: part 0 anchor a, 1 anchor b, 2 the body; the later drawing first.
  struct Hit {
    std::shared_ptr<TnDrawing> drawing;
    int part = -1;
  };
  std::optional<Hit> hitAt(TnChartController& controller, QPointF position);

  bool pointer(TnChartController& controller, const TnChartPointer& event) override;
  bool key(const QString& label) override;
  std::optional<Qt::CursorShape> cursorAt(TnChartController& controller, QPointF position) override;
  void paint(TnChartController& controller, QPainter& canvas, QSizeF size) override;
  void attach(TnChartController& controller) override { controller_ = &controller; }
  void detach() override;

 signals:
  void changed();

 private:
  TnChartPane* paneOf(TnChartController& c) const;
  QPointF px(TnChartController& c, const TnChartPane& pane, const TnAnchor& a) const;
  TnAnchor anchorAt(TnChartController& c, const TnChartPane& pane, const TnChartPointer& e);
  void notify(bool save);
  void finish();
  void askNote(std::shared_ptr<TnDrawing> note, bool adding);
  void drag(const TnAnchor& r);
  QRectF noteBox(const TnChartTheme& theme, const TnDrawing& d, QPointF a);
  // The end of a trend line: B, or the plot edge on B's side when extended.
  static QPointF trendEnd(const TnDrawing& d, QPointF A, QPointF B, const QRectF& plot);
  void paintOne(TnChartController& c, const TnChartPane& pane, QPainter& p, const TnChartTheme& theme,
                const TnDrawing& d, bool highlighted);
  void paintFib(TnChartController& c, const TnChartPane& pane, QPainter& p, const TnChartTheme& theme,
                const TnDrawing& d, QPointF A, QPointF B, const QColor& col);
  void dashed(QPainter& p, QPointF a, QPointF b);
  // The lines and fills of the drawings from first up to last in the list but the notes, into p (clipped to
  // the plot), holding the Fibonacci labels back at the end of labels_ (a caller painting whole empties it
  // first). With rectangles to paint within (logical), only the drawings that reach into one paint and
  // labels_ is left as it is.
  void paintShapes(TnChartController& c, const TnChartPane& pane, QPainter& p,
                   std::span<const QRectF> within = {}, size_t first = 0, size_t last = SIZE_MAX);
  // Whether a box (logical), grown by pad, meets one of the rectangles paintShapes paints within.
  bool meetsWithin(double left, double top, double right, double bottom, double pad) const;
  // What the picture depends on: the pixels of every anchor and fib level, the drawings' fields, the pane's
  // rectangles, size, device pixel ratio, theme, decimals, selection and the drawing being made. The anchors'
  // x go to xs, the rest to key, so a pan (every x moved alike) can be told from any other change. False when
  // a pan changes more than the edges: a slanted trend extended to the plot's edge is a new segment after it.
  // Each drawing shown goes to scratchShown_ with its slices of key and xs.
  bool pictureKey(TnChartController& c, const TnChartPane& pane, QSizeF size, double dpr,
                  std::vector<double>& key, std::vector<double>& xs);
  // One drawing as a frame shows it: its slices of the key and the xs, the rectangles it paints into (lines,
  // fills, Fibonacci labels, a note, a level's price on the axis; logical), where its Fibonacci labels start
  // in labels_ (-1: none), and whether it is in the picture (notes and the drawing being made are not).
  struct ShownDrawing {
    const TnDrawing* drawing;
    uint32_t key0, key1, xs0, xs1, area0, area1;
    int32_t labels;
    bool inPicture;
  };
  // The rectangles a drawing paints into (A and B its anchors' pixels), appended to areas.
  void areasOf(const TnChartPane& pane, const TnChartTheme& theme, QSizeF size, const TnDrawing& d, QPointF A,
               QPointF B, bool highlighted, std::vector<QRectF>& areas);
  // Compares the scratch key with the picture's: true when only some drawings differ (their old and new areas
  // go to out, only those in the picture with pictureOnly), and matched_ then gives for each drawing now
  // shown its index in shown_ when it is unchanged (-1 when not).
  bool changedSince(TnChartController& c, const TnChartPane& pane, QSizeF size, std::vector<QRectF>& out,
                    bool pictureOnly);
  // The areas of one drawing of the scratch key, or of all, into scratchAreas_ (the picture's key keeps those
  // of its unchanged drawings, so a frame that changes nothing finds none).
  void areasInto(TnChartController& c, const TnChartPane& pane, const TnChartTheme& theme, QSizeF size,
                 ShownDrawing& n);
  void allAreas(TnChartController& c, const TnChartPane& pane, QSizeF size);
  // Paints the kept picture again within the rectangles changedSince gave and lays out the Fibonacci labels
  // of the changed drawings; false, with the picture left for a whole paint, when a rectangle cannot be
  // aligned.
  bool patchPicture(TnChartController& c, const TnChartPane& pane, double dpr);
  // The label of Fibonacci level i of d (A and B its anchors' pixels), as held above the lines.
  struct HeldLabel;
  HeldLabel fibLabel(TnChartController& c, const TnChartPane& pane, const TnChartTheme& theme,
                     const TnDrawing& d, QPointF A, QPointF B, int i);
  // Moves the kept picture by shift device pixels along x and paints again only what a pan changes: the
  // columns it uncovers and a few at each edge of the plot (lines cut off there). False when the plot is too
  // narrow for that to pay; the picture is then left for a whole paint.
  bool shiftPicture(TnChartController& c, const TnChartPane& pane, double dpr, int shift);
  // The device rows the lines and fills of the pane's drawings can touch, within the plot: the rows of the
  // picture that are moved and blended (about half of a plot whose drawings keep to a price band).
  std::pair<int, int> contentRows(TnChartController& c, const TnChartPane& pane, double dpr, int height);
  // The Fibonacci labels of labels_ placed again for the present view (their texts do not change in a pan).
  bool placeLabels(TnChartController& c, const TnChartPane& pane);
  // The drawing whose place in the list splits the pictures (none: one picture). A drawing in the picture
  // being dragged splits them; the last one dragged keeps them split while no drawing in the picture changes
  // (a release leaves the pixels as they are), or when there is no kept picture to tell by.
  const TnDrawing* splitBy(bool pictureChanged) const;
  // Whether changedSince found a drawing in the picture changed, added or removed.
  bool pictureChanged() const;
  // The split pictures brought up to date for the scratch key: only the dragged drawing's own picture when
  // nothing else changed, else all three painted whole.
  void paintSplit(TnChartController& c, const TnChartPane& pane, double dpr, QSize device,
                  const TnDrawing& by, bool othersKept);
  // The device pixels of the picture that a drawing's areas (logical) may touch, within w by h.
  static QRect deviceBounds(std::span<const QRectF> areas, double dpr, int w, int h);
  // A Fibonacci label held back while the lines and fills paint away from the UI thread (text is shaped and
  // drawn on the UI thread only).
  struct HeldLabel {
    QString text;
    QColor color;
    double left, bottom;
    // Laid out at the first frame that draws it, then kept with the picture.
    std::shared_ptr<const TnLaidText> laid;
  };
  std::vector<HeldLabel>* heldLabels_ = nullptr;
  // While paintShapes paints part of the picture again: its logical rectangles (no labels are made then).
  bool partial_ = false;
  std::vector<QRectF> within_;
  // A label box: a rounded rectangle filled, then outlined when outline is not transparent, then a dot in
  // dotColor when dotRadius > 0. On a plain scaled image it is blended from a kept small image of the same
  // box at the same place within a device pixel (the curves of 200 boxes cost a third of a frame otherwise);
  // on any other canvas it is painted.
  struct BoxLook {
    QRectF box;
    double radius;
    QColor fill, outline;
    QPointF dot;
    double dotRadius;
    QColor dotColor;
  };
  void paintBox(QPainter& p, const BoxLook& look);
  void paintBoxShapes(QPainter& p, const BoxLook& look);
  // One style object per look, so the text cache sees the same style every frame.
  const TnChartTextStyle& style(const TnChartTheme& theme, int which, const QColor& color);

  std::shared_ptr<TnBars> bars_;
  AskText askText_;
  std::shared_ptr<TnDrawingStore> store_;
  QString paneId_;
  std::string chartId_;
  std::optional<TnDrawKind> tool_;
  bool magnet_ = false;
  int color_ = 0;
  std::shared_ptr<TnDrawing> selected_, pending_;
  int dragPart_ = -1;
  TnAnchor dragStart_;
  TnAnchor pressA_;
  std::optional<TnAnchor> pressB_;
  QPointF pressPos_;
  // The last finite price under the pointer, for events over no pane.
  double lastPrice_ = 0;
  uint64_t generation_ = 0;
  TnChartController* controller_ = nullptr;
  TextCache text_{128};
  QPen pen_;
  std::unordered_map<uint64_t, TnChartTextStyle> styles_;
  // The kept label boxes, by their look and their place within a device pixel; emptied when it grows past a
  // few hundred (a pan by fractions of a pixel makes new places) and on detach.
  std::map<std::array<double, 16>, QImage> boxes_;
  // The lines and fills of the last frame, kept while nothing it depends on changes (a frame with only the
  // crosshair or a streamed bar moved composites it instead of painting 500 drawings again).
  QImage picture_;
  std::vector<double> pictureKey_, scratchKey_, pictureXs_, scratchXs_;
  PictureUse pictureUse_ = PictureUse::painted;
  std::pair<int, int> pictureRows_{0, 0};
  // The drawings of the picture's key and of the scratch key, and their areas.
  std::vector<ShownDrawing> shown_, scratchShown_;
  std::vector<QRectF> areas_, scratchAreas_;
  // How many leading entries of a key belong to no drawing (size, pane, theme, decimals).
  size_t sharedKeys_ = 0, scratchSharedKeys_ = 0;
  // The time and price scales each key was taken at: a pan or zoom is no change of some drawings.
  std::array<double, 7> view_{}, scratchView_{};
  std::unordered_map<const TnDrawing*, uint32_t> byDrawing_;
  std::vector<int32_t> matched_;
  std::vector<char> oldKept_;
  std::vector<QRectF> dirty_;
  // The heights of a level's price and of a Fibonacci label, for areasOf.
  double levelHeight_ = 0, fibHeight_ = 0;
  // While split (split_ set): picture_ holds the drawings below split_ in the list, dragged_ split_ alone
  // and above_ those above it, each blended in turn, so that a drag frame strokes one drawing. Whole and part
  // paints blend them alike, so their pixels agree; the one picture's pixels differ from them (by a level
  // where drawings overlap), so a change between the two repaints the areas of split_ and those above it.
  const TnDrawing* split_ = nullptr;
  QImage dragged_, above_;
  // The device pixels of dragged_ that may hold anything; the rows of above_ that may (none when empty).
  QRect draggedRect_;
  std::pair<int, int> aboveRows_{0, 0};
  // Where split_'s Fibonacci labels start in labels_, and how many it has.
  size_t draggedLabels_ = 0, draggedLabelCount_ = 0;
  // Set by clearAll and use: the next frame paints whole.
  bool wholeChange_ = false;
  // The Fibonacci labels of the lines and fills last painted, drawn above them every frame.
  std::vector<HeldLabel> labels_;
};

}  // namespace tn
