object Form1: TForm1
  Left = -13
  Color = $00FF8000
  Caption = 'It''s ' + #39'quoted'#39 +
    ' and continued'#13#10
  Hint = #$263A' smile '#228
  Font.Style = [fsBold, fsItalic]
  Anchors = []
  Visible = False
  object ComboBox1: TComboBox
    Items.Strings = (
      '0'
      '1' + '0'
      'caf'#233)
    OnClick = ComboBox1Click
  end
end
