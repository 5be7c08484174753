// A list of equally sized images drawn by index, like the image lists of the design platform.
#pragma once

#include <QPainter>
#include <QPixmap>
#include <vector>

namespace quenlow::gui {

class ImageList {
 public:
  ImageList(int width, int height) : width_(width), height_(height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }
  void Add(const QPixmap& image) { images_.push_back(image); }
  const QPixmap& Image(int index) const { return images_.at(static_cast<std::size_t>(index)); }
  void Draw(QPainter& canvas, QPoint top_left, int index) const {
    canvas.drawPixmap(top_left, Image(index));
  }

 private:
  int width_;
  int height_;
  std::vector<QPixmap> images_;
};

}  // namespace quenlow::gui
