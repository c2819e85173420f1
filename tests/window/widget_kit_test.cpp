/*
 * Tests the window widget kit in two layers: first the pure layout arithmetic, checked against
 * worked numbers, then real controls on a shown frame driven by the wx UI action simulator. The
 * KitTest fixture creates a frame and a panel. It binds button, radio and check events on the
 * frame so that each event's id lands in a vector, and it pumps events so each simulated mouse
 * step reaches the controls. Tests then compare those vectors, the control status and the composed
 * bitmaps exposed by the Probe subclasses. All pictures are built in memory, so every pixel colour
 * is known in advance.
 */
#include <gtest/gtest.h>

#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include "window/base/dh_bottom_word_button.h"
#include "window/base/dh_check_button.h"
#include "window/base/dh_events.h"
#include "window/base/dh_layout.h"
#include "window/base/dh_radio_button.h"
#include "window/base/dh_radio_manager.h"
#include "window/base/dh_transparent.h"
#include "window/base/dh_word_button.h"
#include "../common/wx_test_env.h"

namespace {

using gf_test::PumpEvents;

// ---------------------------------------------------------------- arithmetic

TEST(WidgetLayoutTest, WordButtonIsCapsAroundTheLabel) {
  // Two 10-pixel caps around a 57-pixel label give a width of 10 + 57 + 10 = 77, and the label
  // starts just after the left cap.
  const DhWordButtonLayout layout = DhLayoutWordButton(10, 57, 10);
  EXPECT_EQ(layout.width, 77);
  EXPECT_EQ(layout.text_x, 10);
  EXPECT_EQ(DhLayoutWordButton(10, 0, 10).width, 20) << "an empty label leaves the two caps";
}

// The picture is 48 x 48 with a gap of 6, so the label row starts at 48 + 6 = 54. The height is 54
// + 15 + 10 = 79, which leaves 10 pixels below a 15-high label. The width is the larger of picture
// and label. A 30-wide label is centred at (48 - 30) / 2 = 9, and a 70-wide label moves the
// picture to (70 - 48) / 2 = 11.
TEST(WidgetLayoutTest, ToolbarButtonCentresPictureAndLabel) {
  const struct {
    int label_width;
    int text_x, text_y, width, height, picture_x;
  } cases[] = {
      {30, 9, 54, 48, 79, 0},   // label narrower than the 48-pixel picture
      {70, 0, 54, 70, 79, 11},  // label wider: the picture moves to the middle
      {48, 0, 54, 48, 79, 0},
  };
  for (const auto& c : cases) {
    const DhBottomButtonLayout layout =
        DhLayoutBottomButton(wxSize(48, 48), wxSize(c.label_width, 15), 6);
    EXPECT_EQ(layout.text_x, c.text_x) << c.label_width;
    EXPECT_EQ(layout.text_y, c.text_y) << c.label_width;
    EXPECT_EQ(layout.width, c.width) << c.label_width;
    EXPECT_EQ(layout.height, c.height) << c.label_width;
    EXPECT_EQ(layout.picture_x, c.picture_x) << c.label_width;
  }
}

TEST(WidgetLayoutTest, ChoiceControlsPlaceTheirLabels) {
  // The width is picture + gap + label and the height is the taller of the two: 16 + 6 + 80 = 102
  // and max(16, 14) = 16. An empty label keeps the gap (22), and a label taller than the picture
  // sets the height (14).
  EXPECT_EQ(DhLayoutTextRightSize(wxSize(16, 16), wxSize(80, 14), 6), wxSize(102, 16));
  EXPECT_EQ(DhLayoutTextRightSize(wxSize(16, 16), wxSize(0, 0), 6), wxSize(22, 16));
  EXPECT_EQ(DhLayoutTextRightSize(wxSize(16, 10), wxSize(40, 14), 0), wxSize(56, 14));
  // The label is centred under the given width: (120 - 60) / 2 = 30. A wider label clamps to 0,
  // and (120 - 61) / 2 = 29.5 truncates to 29.
  EXPECT_EQ(DhLayoutTextBottomX(120, 60), 30);
  EXPECT_EQ(DhLayoutTextBottomX(120, 150), 0);
  EXPECT_EQ(DhLayoutTextBottomX(120, 61), 29) << "halvings truncate";
}

// ---------------------------------------------------------------- fixtures

// A 40 x 20 picture: red left cap (10), a middle of alternating green and
// blue columns (20), yellow right cap (10); the top-left pixel is magenta,
// the mask colour.
wxBitmap StripedPicture() {
  // The middle columns alternate green and blue by column parity, so a test can tell which source
  // column a destination pixel was copied from.
  wxImage image(40, 20);
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 20; ++y) {
      if (x < 10) {
        image.SetRGB(x, y, 200, 0, 0);
      } else if (x < 30) {
        image.SetRGB(x, y, 0, x % 2 ? 0 : 180, x % 2 ? 180 : 0);
      } else {
        image.SetRGB(x, y, 220, 220, 0);
      }
    }
  }
  // The corner pixel carries the mask colour, so after composing it must read as alpha 0 while its
  // neighbour stays opaque.
  image.SetRGB(0, 0, 255, 0, 255);
  image.SetMaskColour(255, 0, 255);
  return wxBitmap(image);
}

wxBitmap Solid(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  wxImage image(w, h);
  image.SetRGB(wxRect(0, 0, w, h), r, g, b);
  return wxBitmap(image);
}

// Exposes the button's composed bitmaps and background rectangle so tests can read pixels and
// positions; it adds no behaviour of its own.
class ProbeWordButton : public DhWordButton {
 public:
  const wxBitmap& normal_dest() const { return normal_dest_; }
  const wxBitmap& disable_dest() const { return disable_dest_; }
  const wxRect& background_rect() const { return background_rect_; }
};

class ProbeBottomButton : public DhBottomWordButton {
 public:
  const wxBitmap& normal_dest() const { return normal_dest_; }
};

// A shown frame with a panel at a known place on the screen.
class KitTest : public ::testing::Test {
 protected:
  // The handlers sit on the frame because command events from controls on the panel travel up to
  // it. The long pump lets the frame appear on screen before any pointer is simulated.
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "kit", wxPoint(40, 40), wxSize(480, 320));
    panel_ = new wxPanel(frame_);
    frame_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { clicks_.push_back(e.GetId()); });
    frame_->Bind(wxEVT_DH_RADIO_BUTTON_SELECTED,
                 [this](wxCommandEvent& e) { radio_events_.push_back(e.GetId()); });
    frame_->Bind(wxEVT_DH_CHECK_BUTTON_SELECTED,
                 [this](wxCommandEvent& e) { check_events_.push_back(e.GetId()); });
    frame_->Show();
    PumpEvents(300);
  }
  // Destroy on a top-level window is deferred to idle time, so the pump lets the deletion run
  // before the next test builds its frame.
  void TearDown() override {
    frame_->Destroy();
    PumpEvents(50);
  }

  // The picture passed here has 10-pixel caps and a 20-pixel middle piece; the hover and pressed
  // states are plain greens. The panel owns the button, so the test never deletes it.
  ProbeWordButton* MakeWordButton(int id, const wxPoint& pos, const wxString& label) {
    auto* button = new ProbeWordButton;
    EXPECT_TRUE(button->Create(panel_, id, pos));
    wxBitmap normal = StripedPicture();
    wxBitmap enter = Solid(40, 20, 0, 90, 0);
    wxBitmap down = Solid(40, 20, 0, 40, 0);
    button->SetStatusBitmap(normal, 10, 20, enter, down);
    button->SetText(label, wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    return button;
  }

  // Pumping between the move, press and release lets the control handle each step as its own
  // event, as it would for a real pointer.
  void ClickAt(const wxPoint& screen) {
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    PumpEvents(60);
    sim.MouseDown();
    PumpEvents(60);
    sim.MouseUp();
    PumpEvents(100);
  }

  // The simulator works in screen coordinates, so the client-space centre is converted to the
  // screen.
  static wxPoint Centre(wxWindow* window) {
    return window->ClientToScreen(wxPoint(window->GetSize().x / 2, window->GetSize().y / 2));
  }

  wxFrame* frame_ = nullptr;
  wxPanel* panel_ = nullptr;
  std::vector<int> clicks_;
  std::vector<int> radio_events_;
  std::vector<int> check_events_;
};

// ---------------------------------------------------------------- buttons

TEST_F(KitTest, WordButtonTilesTheMiddleAcrossTheLabel) {
  ProbeWordButton* button = MakeWordButton(101, wxPoint(10, 10), "Recover files");
  const int tw = button->GetTextExtent("Recover files").x;
  // Tiling is only exercised when the label needs more than one 20-pixel middle piece.
  ASSERT_GT(tw, 20) << "the label must span more than one middle piece";
  EXPECT_EQ(button->GetSize(), wxSize(10 + tw + 10, 20));
  EXPECT_EQ(button->GetBestSize(), button->GetSize());
  EXPECT_EQ(button->GetTextX(), 10);

  const wxImage dest = button->normal_dest().ConvertToImage();
  ASSERT_EQ(dest.GetWidth(), 10 + tw + 10);
  ASSERT_TRUE(dest.HasAlpha()) << "the mask became alpha";
  // The magenta mask pixel turned into alpha 0, while the pixel next to it stays fully opaque.
  EXPECT_EQ(dest.GetAlpha(0, 0), 0);
  EXPECT_EQ(dest.GetAlpha(1, 0), 255);
  EXPECT_EQ(dest.GetRed(5, 10), 200);
  // Destination column x comes from source column 10 + (x - 10) % 20. For example, x = 35 maps to
  // column 15, which is odd and therefore blue 180.
  for (int x = 10; x < 10 + tw; ++x) {
    const int source_column = 10 + (x - 10) % 20;
    EXPECT_EQ(dest.GetGreen(x, 10), source_column % 2 ? 0 : 180) << x;
    EXPECT_EQ(dest.GetBlue(x, 10), source_column % 2 ? 180 : 0) << x;
  }
  // The right cap begins right after the label, and its last column and bottom row are still
  // yellow.
  EXPECT_EQ(dest.GetRed(10 + tw, 10), 220);
  EXPECT_EQ(dest.GetGreen(10 + tw + 9, 19), 220);

  // A new label recomposes and resizes.
  button->SetText("OK", button->GetFont());
  // A shorter label shrinks the button to its own width and rebuilds the disabled picture as well.
  EXPECT_EQ(button->GetSize().x, 10 + button->GetTextExtent("OK").x + 10);
  EXPECT_TRUE(button->disable_dest().IsOk());
}

TEST_F(KitTest, ToolbarButtonKeepsItsPictureWholeWithTheLabelBelow) {
  auto* button = new ProbeBottomButton;
  ASSERT_TRUE(button->Create(panel_, 102, wxPoint(10, 60)));
  wxBitmap picture = Solid(48, 48, 43, 144, 104);
  wxBitmap none;
  // Empty bitmaps are passed for the hover and pressed states; only the normal picture is composed
  // and checked here.
  button->SetStatusBitmap(picture, 7, 9, none, none);
  button->SetTextSpace(6);
  // One label is narrower than the 48-pixel picture and one is wider, covering both branches of
  // the toolbar layout.
  for (const char* label : {"Home", "A much longer toolbar label"}) {
    button->SetText(label, wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const wxSize text = button->GetTextExtent(label);
    const DhBottomButtonLayout expected = DhLayoutBottomButton(wxSize(48, 48), text, 6);
    EXPECT_EQ(button->GetTextY(), 54) << label;
    EXPECT_EQ(button->GetTextX(), expected.text_x) << label;
    // The height follows the same arithmetic as the pure layout: label height + 54 + 10.
    EXPECT_EQ(button->GetSize(), wxSize(expected.width, text.y + 54 + 10)) << label;
    const wxImage dest = button->normal_dest().ConvertToImage();
    // Pixel (picture_x + 24, 24) is the middle of the picture wherever it was shifted, so it must
    // show the picture's green.
    EXPECT_EQ(dest.GetGreen(expected.picture_x + 24, 24), 144) << label;
    // Row 60 lies below the 48-row picture, where the composed bitmap stays transparent.
    EXPECT_EQ(dest.GetAlpha(expected.picture_x + 24, 60), 0) << "transparent under the picture";
  }
}

// A press and a release inside the button send exactly one button event carrying the button's id,
// and the status returns to released.
TEST_F(KitTest, PressAndReleaseOnAButtonClicksOnce) {
  ProbeWordButton* button = MakeWordButton(103, wxPoint(20, 20), "Next");
  PumpEvents(100);
  ClickAt(Centre(button));
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_[0], 103);
  EXPECT_EQ(button->GetStatus(), DhWordButton::STATUS_RELEASED);
}

// After leaving the button while pressed and releasing outside it, no click may be sent and the
// status must leave pressed.
TEST_F(KitTest, PressReleasedElsewhereDoesNotClick) {
  ProbeWordButton* button = MakeWordButton(104, wxPoint(20, 20), "Next");
  PumpEvents(100);
  wxUIActionSimulator sim;
  sim.MouseMove(Centre(button));
  PumpEvents(60);
  sim.MouseDown();
  PumpEvents(60);
  EXPECT_EQ(button->GetStatus(), DhWordButton::STATUS_PRESSED);
  // In client coordinates, 150 pixels down is well outside the 20-pixel-high button.
  sim.MouseMove(button->ClientToScreen(wxPoint(10, 150)));
  PumpEvents(60);
  sim.MouseUp();
  PumpEvents(100);
  EXPECT_TRUE(clicks_.empty());
  EXPECT_NE(button->GetStatus(), DhWordButton::STATUS_PRESSED);
}

// Pointer enter, leave and click must not change a disabled button's status or send a click;
// re-enabling it restores the normal state.
TEST_F(KitTest, DisabledButtonKeepsItsGreyPictureWhenThePointerPasses) {
  ProbeWordButton* button = MakeWordButton(105, wxPoint(20, 20), "Recover");
  button->Disable();
  EXPECT_EQ(button->GetStatus(), DhWordButton::STATUS_DISABLED);
  wxUIActionSimulator sim;
  sim.MouseMove(Centre(button));
  PumpEvents(60);
  sim.MouseMove(button->ClientToScreen(wxPoint(10, 150)));
  PumpEvents(60);
  ClickAt(Centre(button));
  EXPECT_EQ(button->GetStatus(), DhWordButton::STATUS_DISABLED);
  EXPECT_TRUE(clicks_.empty());
  button->Enable(true);
  EXPECT_EQ(button->GetStatus(), DhWordButton::STATUS_NORMAL);
}

// In image mode the button's background rectangle must equal its own rectangle in the parent. The
// checks come after a refresh and a pump, so a repaint has had the chance to run.
TEST_F(KitTest, ImageBackgroundFollowsTheButtonWhenItMoves) {
  ProbeWordButton* button = MakeWordButton(106, wxPoint(20, 20), "Scan");
  button->SetBackgroundMode(Solid(480, 320, 240, 240, 240), BG_MODE_IMAGE);
  button->Refresh();
  PumpEvents(100);
  EXPECT_EQ(button->background_rect(), wxRect(wxPoint(20, 20), button->GetSize()));
  button->Move(60, 90);
  button->Refresh();
  PumpEvents(100);
  EXPECT_EQ(button->background_rect(), wxRect(wxPoint(60, 90), button->GetSize()));
}

// ---------------------------------------------------------------- choices

TEST_F(KitTest, RadioGroupKeepsOneSelectionAndSendsOneEventPerChange) {
  DhRadioManager group;
  std::vector<DhRadioButton*> radios;
  for (int i = 0; i < 3; ++i) {
    auto* radio = new DhRadioButton(panel_, 201 + i, Solid(16, 16, 200, 200, 200),
                                    Solid(16, 16, 43, 144, 104), wxPoint(20, 20 + 30 * i),
                                    wxDefaultSize, wxBORDER_NONE);
    radio->SetText(wxString::Format("Partition %d", i + 1), TEXT_RIGHT);
    group.AddRadio(radio);
    radios.push_back(radio);
  }
  // The first radio is selected before Pack. The later event list holding only 202 shows that this
  // selection sent no radio event.
  radios[0]->InternalSetValue(true);
  group.Pack();
  PumpEvents(100);
  EXPECT_EQ(group.GetActivedRadio(), radios[0]);

  ClickAt(Centre(radios[1]));
  EXPECT_FALSE(radios[0]->GetValue());
  EXPECT_TRUE(radios[1]->GetValue());
  EXPECT_EQ(group.GetActivedRadio(), radios[1]);
  // Selecting a new radio clears the old one and sends a single event with the new radio's id.
  ASSERT_EQ(radio_events_, std::vector<int>({202}));

  ClickAt(Centre(radios[1]));
  EXPECT_EQ(radio_events_.size(), 1u) << "the selected radio sends nothing";

  ClickAt(Centre(radios[2]));
  EXPECT_FALSE(radios[1]->GetValue());
  EXPECT_TRUE(radios[2]->GetValue());
  EXPECT_EQ(radio_events_, std::vector<int>({202, 203}));
  // Only three radios were added, so GetRadio(3) yields null.
  EXPECT_EQ(group.GetRadio(3), nullptr);
  EXPECT_EQ(group.GetLastRadio(), radios[2]);
}

TEST_F(KitTest, RadioGroupWithoutInitialSelectionStillKeepsOne) {
  DhRadioManager group;
  std::vector<DhRadioButton*> radios;
  for (int i = 0; i < 3; ++i) {
    auto* radio = new DhRadioButton(panel_, 211 + i, Solid(16, 16, 200, 200, 200),
                                    Solid(16, 16, 43, 144, 104), wxPoint(20, 20 + 30 * i),
                                    wxSize(80, 20), wxBORDER_NONE);
    group.AddRadio(radio);
    radios.push_back(radio);
  }
  // Pack with nothing selected leaves the group with no active radio until one is set.
  group.Pack();  // nothing selected yet
  EXPECT_EQ(group.GetActivedRadio(), nullptr);
  // Setting a second radio to true clears the first, so at most one radio holds the value.
  radios[0]->SetValue(true);
  radios[2]->SetValue(true);
  EXPECT_FALSE(radios[0]->GetValue());
  EXPECT_TRUE(radios[2]->GetValue());
  // Clearing the selected radio does not pass the selection on, so the group ends with none
  // selected.
  radios[2]->SetValue(false);
  EXPECT_FALSE(radios[2]->GetValue()) << "SetValue(false) clears, it never selects";
  EXPECT_FALSE(radios[0]->GetValue());
}

// Each click flips the value and sends one check event with the control's id, so two clicks give
// two events.
TEST_F(KitTest, CheckButtonTogglesAndReportsEachClick) {
  auto* check = new DhCheckButton(panel_, 301, Solid(18, 18, 255, 255, 255),
                                  Solid(18, 18, 43, 144, 104), wxPoint(20, 20), wxDefaultSize,
                                  wxBORDER_NONE);
  check->SetText("Photo", TEXT_RIGHT);
  PumpEvents(100);
  ClickAt(Centre(check));
  EXPECT_TRUE(check->GetValue());
  ClickAt(Centre(check));
  EXPECT_FALSE(check->GetValue());
  EXPECT_EQ(check_events_, std::vector<int>({301, 301}));
}

TEST_F(KitTest, ChoiceControlsSizeThemselvesFromPictureAndLabel) {
  auto* radio = new DhRadioButton(panel_, wxID_ANY, Solid(16, 16, 1, 1, 1), Solid(16, 16, 2, 2, 2),
                                  wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE);
  radio->SetText("Whole disk", TEXT_RIGHT);
  const wxSize text = radio->GetTextExtent("Whole disk");
  EXPECT_EQ(radio->GetTextSize(), text);
  // With TEXT_RIGHT the control sizes itself as picture + label + 6 wide and as tall as the taller
  // part. An empty label leaves 16 + 6 = 22 by 16.
  EXPECT_EQ(radio->GetSize(), wxSize(16 + text.x + 6, std::max(16, text.y)));
  radio->SetText("", TEXT_RIGHT);
  EXPECT_EQ(radio->GetSize(), wxSize(22, 16));

  auto* card = new DhCheckButton(panel_, wxID_ANY, Solid(120, 150, 1, 1, 1),
                                 Solid(120, 150, 2, 2, 2), wxPoint(0, 40), wxSize(120, 150),
                                 wxBORDER_NONE);
  // With no gap and the label below, the size given at construction stays unchanged.
  card->SetImageTextDistance(0);
  card->SetText("Document", TEXT_BOTTOM);
  EXPECT_EQ(card->GetSize(), wxSize(120, 150)) << "TEXT_BOTTOM leaves the size to the owner";
}

TEST_F(KitTest, TransparentControlsDeclareTransparencyAndAcceptNoPicture) {
  auto* text = new DhStaticText;
  ASSERT_TRUE(text->Create(panel_, wxID_ANY, "Drivers/Partitions"));
  auto* link = new DhHyperLinkCtrl;
  ASSERT_TRUE(link->Create(panel_, wxID_ANY, "Home", "https://www.tarnwick.com/gleanfield/"));
  auto* picture = new DhStaticBitmap;
  ASSERT_TRUE(picture->Create(panel_, wxID_ANY, Solid(8, 8, 0, 0, 0)));
  wxBitmap background = Solid(10, 10, 9, 9, 9);
  // SetBg keeps the very pointer it is given, which GetBg returns, and it accepts null.
  text->SetBg(&background);
  link->SetBg(nullptr);
  picture->SetBg(nullptr);
  EXPECT_TRUE(text->HasTransparentBackground());
  EXPECT_TRUE(link->HasTransparentBackground());
  EXPECT_TRUE(picture->HasTransparentBackground());
  EXPECT_EQ(text->GetBg(), &background);
  EXPECT_EQ(link->GetBg(), nullptr);
  // Lets pending events from the new controls run before TearDown destroys the frame.
  PumpEvents(50);
}

}  // namespace
