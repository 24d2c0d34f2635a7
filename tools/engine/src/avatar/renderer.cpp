/*
 * Paints one frame of the avatar from back to front out of a gradient and ellipses. Shapes are
 * opaque, so the order of the calls decides what is visible: moving one changes the picture. Face
 * converts positions given in head radii to pixels and applies the roll, while yaw and pitch are
 * only suggested by sliding features across the face. Everything scales with the canvas, and no
 * state survives between frames.
 */
#include "avatar/renderer.h"

#include <algorithm>
#include <cmath>

#include "avatar/raster.h"

namespace avatar {
namespace {

// Places face features: (u, v) in head radii from the head's centre, turned with
// the head's roll.
class Face {
 public:
  Face(const Canvas& canvas, const Pose& pose)
      : canvas_(canvas), cos_(std::cos(pose.roll)), sin_(std::sin(pose.roll)) {
    // The shorter side sets the head's size, so it keeps its proportions on any canvas shape.
    const double base = std::min(canvas.width(), canvas.height());
    // Squash widens the head while the next line flattens it: at 1 the radii become 1.08 and 0.92
    // times their normal size.
    rx_ = 0.24 * base * pose.scale * (1 + 0.08 * pose.squash);
    ry_ = 0.30 * base * pose.scale * (1 - 0.08 * pose.squash);
    cx_ = canvas.width() * 0.5;
    // Rows grow downwards, so a positive bob lowers the head; it counts in vertical head radii.
    cy_ = canvas.height() * 0.47 + pose.bob * ry_;
  }

  double rx() const { return rx_; }
  double ry() const { return ry_; }

  // An ellipse of semi-axes (a, b) head radii at (u, v), turned by the roll plus
  // `tilt` radians.
  void ellipse(double u, double v, double a, double b, std::uint32_t colour,
               double tilt = 0) const {
    const double x = u * rx_;
    const double y = v * ry_;
    // The angle-sum formulas add the tilt to the stored roll, and the common case without tilt
    // needs no further trigonometry.
    const double c = tilt == 0 ? cos_ : std::cos(tilt) * cos_ - std::sin(tilt) * sin_;
    const double s = tilt == 0 ? sin_ : std::sin(tilt) * cos_ + std::cos(tilt) * sin_;
    canvas_.fillEllipse(cx_ + x * cos_ - y * sin_, cy_ + x * sin_ + y * cos_, a * rx_, b * ry_, c,
                        s, colour);
  }

 private:
  const Canvas& canvas_;
  double cos_, sin_;
  double rx_, ry_, cx_, cy_;
};

void drawEye(const Canvas& canvas, const Face& face, const Pose& pose, double side, double open) {
  // Turning the head moves the features across the face and narrows the far eye.
  const double turn = std::sin(pose.yaw);
  const double nod = std::sin(pose.pitch);
  const double u = side * 0.38 + turn * 0.42;
  const double v = -0.08 + nod * 0.3;
  // At the largest yaw, 60 degrees, the sine is 0.866 and the two half-widths are about 0.214 and
  // 0.126.
  const double width = 0.17 * (1 + 0.3 * side * turn);
  const std::uint32_t lid = canvas.pack(Rgb{70, 44, 40});
  // Below this the white would be a sliver, so a thin lid line replaces the whole eye.
  if (open < 0.12) {
    face.ellipse(u, v, width, 0.012, lid);  // a closed lid: one line
    return;
  }
  face.ellipse(u, v, width, 0.10 * open, canvas.pack(Rgb{250, 250, 248}));
  // Never taller than the white: below an opening of 0.65 the iris shrinks with it, to 0.03 at
  // 0.3.
  const double iris = std::min(0.065, 0.10 * open);
  face.ellipse(u + turn * 0.05, v + nod * 0.03, iris * 1.2, iris, canvas.pack(Rgb{52, 84, 120}));
  face.ellipse(u + turn * 0.05, v + nod * 0.03, iris * 0.55, iris * 0.45,
               canvas.pack(Rgb{16, 16, 20}));
}

// Needs the packed skin colour because the closed smile is made by painting skin over part of the
// lips.
void drawMouth(const Canvas& canvas, const Face& face, const Pose& pose, std::uint32_t skin) {
  const double u = std::sin(pose.yaw) * 0.4;
  const double v = 0.45 + std::sin(pose.pitch) * 0.25;
  const double width = 0.22 * pose.mouthWidth;
  const std::uint32_t lips = canvas.pack(Rgb{150, 56, 64});
  if (pose.mouthOpen < 0.04) {
    if (pose.smile) {
      face.ellipse(u, v, width, 0.07, lips);
      // Slightly higher and wider than the lips, this hides all but a crescent along their lower
      // edge, 0.03 thick in the middle: the lips end at v + 0.07, the skin at v + 0.04.
      face.ellipse(u, v - 0.025, width * 1.05, 0.065, skin);
    } else {
      face.ellipse(u, v, width, 0.014, lips);
    }
    return;
  }
  // The 0.02 keeps a barely open mouth visible. Half open and fully round gives 0.02 + 0.08 * 1.5
  // = 0.14.
  const double height = 0.02 + 0.16 * pose.mouthOpen * (1 + 0.5 * pose.mouthRound);
  face.ellipse(u, v, width, height, lips);
  face.ellipse(u, v, width * 0.82, height * 0.75, canvas.pack(Rgb{70, 20, 30}));
  // The lowest point, 0.7 of the height below the centre, stays within the dark inside, which
  // reaches 0.75.
  face.ellipse(u, v + height * 0.4, width * 0.5, height * 0.3, canvas.pack(Rgb{200, 90, 100}));
}

}  // namespace

void renderAvatar(const Pose& pose, const gpu_standin::Pixels& target) {
  const Canvas canvas(target);
  canvas.fillVerticalGradient(pose.skyTop, pose.skyBottom);
  const Face face(canvas, pose);
  const std::uint32_t skin = canvas.pack(pose.skin);
  const std::uint32_t hair = canvas.pack(pose.hair);

  // Shoulders and neck stay upright; only the head turns.
  canvas.fillEllipse(canvas.width() * 0.5, face.ry() * 2.1 + canvas.height() * 0.47,
                     face.rx() * 2.2, face.ry() * 0.95, 1, 0, canvas.pack(pose.shirt));
  // Drawn over the shirt and before the head, which then covers its upper end. Body positions
  // leave out the bob, so only the head moves with it.
  canvas.fillEllipse(canvas.width() * 0.5, canvas.height() * 0.47 + face.ry() * 1.05,
                     face.rx() * 0.42, face.ry() * 0.5, 1, 0, skin);

  const double turn = std::sin(pose.yaw);
  face.ellipse(0, -0.22, 1.08, 0.92, hair);                  // hair behind the head
  // Ears shift against the turn, opposite to the features on the front of the face.
  face.ellipse(-1.0 - turn * 0.12, 0.08, 0.14, 0.19, skin);  // ears
  face.ellipse(1.0 - turn * 0.12, 0.08, 0.14, 0.19, skin);
  face.ellipse(0, 0, 1, 1, skin);
  face.ellipse(turn * 0.2, -0.78, 0.8, 0.28, hair);  // fringe

  // At level pitch the brows sit at -0.3, above the eyes at -0.08, and both follow the pitch by
  // the same factor.
  const double browLift = std::sin(pose.pitch) * 0.3 - 0.3;
  // The sign of `side` mirrors the tilt, so both brows slope symmetrically; a browTilt of 1 turns
  // them by 0.35 radians, about 20 degrees.
  for (double side : {-1.0, 1.0}) {
    face.ellipse(side * 0.38 + turn * 0.42, browLift, 0.17, 0.03, hair,
                 -side * pose.browTilt * 0.35);
  }
  drawEye(canvas, face, pose, -1, pose.leftEyeOpen);
  drawEye(canvas, face, pose, 1, pose.rightEyeOpen);
  const std::uint32_t blush = canvas.pack(pose.blush);
  face.ellipse(-0.55 + turn * 0.4, 0.28, 0.14, 0.07, blush);
  face.ellipse(0.55 + turn * 0.4, 0.28, 0.14, 0.07, blush);
  face.ellipse(turn * 0.5, 0.15 + std::sin(pose.pitch) * 0.25, 0.06, 0.09,
               canvas.pack(Rgb{220, 170, 140}));  // nose
  // Comes last so that the skin patch of a smile covers only what is already finished around the
  // mouth.
  drawMouth(canvas, face, pose, skin);
}

}  // namespace avatar
