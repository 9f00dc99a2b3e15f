object Form1: TForm1
  Left = 280
  Top = 185
  Width = 411
  Height = 292
  Caption = 'SA / RA ( DI / DO ) Demo '
  Color = 8421440
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -10
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  PixelsPerInch = 96
  OnClose = FormClose
  OnCreate = FormCreate
  object Button1: TButton
    Left = 248
    Top = 166
    Width = 137
    Height = 35
    Caption = 'Button1'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -15
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 0
    OnClick = Button1Click
  end
  object GroupBox1: TGroupBox
    Left = 13
    Top = 11
    Width = 222
    Height = 104
    Caption = 'SAn ( Digital Output ) Set'
    Color = clLime
    Enabled = False
    ParentColor = False
    TabOrder = 1
    object Label3: TLabel
      Left = 13
      Top = 14
      Width = 192
      Height = 13
      Caption = ' 0      1       2       3       4      5       6       7'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clBlue
      Font.Height = -11
      Font.Name = 'MS Sans Serif'
      Font.Style = []
      ParentFont = False
    end
    object Label4: TLabel
      Left = 13
      Top = 59
      Width = 192
      Height = 13
      Caption = ' 8      9       A       B      C      D      E       F'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clBlue
      Font.Height = -11
      Font.Name = 'MS Sans Serif'
      Font.Style = []
      ParentFont = False
    end
    object CheckBox1: TCheckBox
      Left = 13
      Top = 33
      Width = 14
      Height = 13
      TabOrder = 0
      OnClick = CheckBox1Click
    end
    object CheckBox2: TCheckBox
      Left = 39
      Top = 33
      Width = 14
      Height = 13
      Tag = 1
      TabOrder = 1
      OnClick = CheckBox1Click
    end
    object CheckBox3: TCheckBox
      Left = 65
      Top = 33
      Width = 14
      Height = 13
      Tag = 2
      TabOrder = 2
      OnClick = CheckBox1Click
    end
    object CheckBox4: TCheckBox
      Left = 91
      Top = 33
      Width = 14
      Height = 13
      Tag = 3
      TabOrder = 3
      OnClick = CheckBox1Click
    end
    object CheckBox5: TCheckBox
      Left = 117
      Top = 33
      Width = 14
      Height = 13
      Tag = 4
      TabOrder = 4
      OnClick = CheckBox1Click
    end
    object CheckBox6: TCheckBox
      Left = 143
      Top = 33
      Width = 14
      Height = 13
      Tag = 5
      TabOrder = 5
      OnClick = CheckBox1Click
    end
    object CheckBox7: TCheckBox
      Left = 169
      Top = 33
      Width = 14
      Height = 13
      Tag = 6
      TabOrder = 6
      OnClick = CheckBox1Click
    end
    object CheckBox8: TCheckBox
      Left = 195
      Top = 33
      Width = 14
      Height = 13
      Tag = 7
      TabOrder = 7
      OnClick = CheckBox1Click
    end
    object CheckBox9: TCheckBox
      Left = 13
      Top = 78
      Width = 14
      Height = 14
      Tag = 8
      TabOrder = 8
      OnClick = CheckBox1Click
    end
    object CheckBox10: TCheckBox
      Left = 39
      Top = 78
      Width = 14
      Height = 14
      Tag = 9
      TabOrder = 9
      OnClick = CheckBox1Click
    end
    object CheckBox11: TCheckBox
      Left = 65
      Top = 78
      Width = 14
      Height = 14
      Tag = 10
      TabOrder = 10
      OnClick = CheckBox1Click
    end
    object CheckBox12: TCheckBox
      Left = 91
      Top = 78
      Width = 14
      Height = 14
      Tag = 11
      TabOrder = 11
      OnClick = CheckBox1Click
    end
    object CheckBox13: TCheckBox
      Left = 117
      Top = 78
      Width = 14
      Height = 14
      Tag = 12
      TabOrder = 12
      OnClick = CheckBox1Click
    end
    object CheckBox14: TCheckBox
      Left = 143
      Top = 78
      Width = 14
      Height = 14
      Tag = 13
      TabOrder = 13
      OnClick = CheckBox1Click
    end
    object CheckBox15: TCheckBox
      Left = 169
      Top = 78
      Width = 14
      Height = 14
      Tag = 14
      TabOrder = 14
      OnClick = CheckBox1Click
    end
    object CheckBox16: TCheckBox
      Left = 195
      Top = 78
      Width = 14
      Height = 14
      Tag = 15
      TabOrder = 15
      OnClick = CheckBox1Click
    end
  end
  object GroupBox2: TGroupBox
    Left = 13
    Top = 131
    Width = 222
    Height = 110
    Caption = 'RAn ( Digital Input ) Status'
    Color = clYellow
    ParentColor = False
    TabOrder = 2
    object Shape1: TShape
      Left = 13
      Top = 46
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn00: TShape
      Left = 17
      Top = 39
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
    end
    object Shape3: TShape
      Left = 39
      Top = 46
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn01: TShape
      Left = 43
      Top = 39
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 1
    end
    object Shape5: TShape
      Left = 65
      Top = 46
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn02: TShape
      Left = 69
      Top = 39
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 2
    end
    object Shape7: TShape
      Left = 91
      Top = 46
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn03: TShape
      Left = 95
      Top = 39
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 3
    end
    object Shape9: TShape
      Left = 117
      Top = 46
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn04: TShape
      Left = 121
      Top = 39
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 4
    end
    object Shape11: TShape
      Left = 143
      Top = 46
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn05: TShape
      Left = 147
      Top = 39
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 5
    end
    object Shape13: TShape
      Left = 169
      Top = 46
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn06: TShape
      Left = 173
      Top = 39
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 6
    end
    object Shape15: TShape
      Left = 195
      Top = 46
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn07: TShape
      Left = 199
      Top = 39
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 7
    end
    object Shape17: TShape
      Left = 13
      Top = 85
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn08: TShape
      Left = 17
      Top = 78
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 8
    end
    object Shape19: TShape
      Left = 39
      Top = 85
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn09: TShape
      Left = 43
      Top = 78
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 9
    end
    object Shape21: TShape
      Left = 65
      Top = 85
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn0A: TShape
      Left = 69
      Top = 78
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 10
    end
    object Shape23: TShape
      Left = 91
      Top = 85
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn0B: TShape
      Left = 95
      Top = 78
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 11
    end
    object Shape25: TShape
      Left = 117
      Top = 85
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn0C: TShape
      Left = 121
      Top = 78
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 12
    end
    object Shape27: TShape
      Left = 143
      Top = 85
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn0D: TShape
      Left = 147
      Top = 78
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 13
    end
    object Shape29: TShape
      Left = 169
      Top = 85
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn0E: TShape
      Left = 173
      Top = 78
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 14
    end
    object Shape31: TShape
      Left = 195
      Top = 85
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object spIn0F: TShape
      Left = 199
      Top = 78
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 15
    end
    object Label5: TLabel
      Left = 20
      Top = 28
      Width = 186
      Height = 13
      Caption = '0       1       2      3       4      5       6      7'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clBlue
      Font.Height = -11
      Font.Name = 'MS Sans Serif'
      Font.Style = []
      ParentFont = False
    end
    object Label6: TLabel
      Left = 14
      Top = 65
      Width = 192
      Height = 13
      Caption = '  8      9       A       B      C      D      E      F'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clBlue
      Font.Height = -11
      Font.Name = 'MS Sans Serif'
      Font.Style = []
      ParentFont = False
    end
  end
  object Button2: TButton
    Left = 248
    Top = 206
    Width = 137
    Height = 35
    Caption = 'E x i t'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -13
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 3
    OnClick = Button2Click
  end
  object GroupBox3: TGroupBox
    Left = 245
    Top = 15
    Width = 140
    Height = 146
    Caption = ' Board Setting '
    Color = 4227327
    ParentColor = False
    TabOrder = 4
    object Label1: TLabel
      Left = 7
      Top = 18
      Width = 63
      Height = 13
      Caption = 'TotalBoards :'
    end
    object Label2: TLabel
      Left = 12
      Top = 42
      Width = 64
      Height = 13
      Caption = 'ActiveBoard :'
    end
    object Port: TLabel
      Left = 24
      Top = 64
      Width = 41
      Height = 16
      Caption = 'Port : '
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -13
      Font.Name = 'MS Sans Serif'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object Label7: TLabel
      Left = 24
      Top = 88
      Width = 37
      Height = 16
      Caption = 'SAn :'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -13
      Font.Name = 'MS Sans Serif'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object Label8: TLabel
      Left = 24
      Top = 112
      Width = 38
      Height = 16
      Caption = 'RAn :'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -13
      Font.Name = 'MS Sans Serif'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object eTotal: TEdit
      Left = 80
      Top = 12
      Width = 47
      Height = 21
      Color = clYellow
      Enabled = False
      TabOrder = 0
      Text = '0'
    end
    object eSelect: TEdit
      Left = 80
      Top = 36
      Width = 49
      Height = 21
      Color = clLime
      TabOrder = 1
      Text = '0'
    end
    object ePort: TComboBox
      Left = 64
      Top = 64
      Width = 65
      Height = 21
      Color = clSilver
      ItemHeight = 13
      TabOrder = 2
      Text = '0'
      OnClick = ePortClick
      Items.Strings = (
        '0'
        '1')
    end
    object eSA: TComboBox
      Left = 64
      Top = 88
      Width = 65
      Height = 21
      Color = clSilver
      ItemHeight = 13
      TabOrder = 3
      Text = '0'
      OnClick = eSAClick
      Items.Strings = (
        '0'
        '1'
        '2'
        '3'
        '4'
        '5'
        '6'
        '7')
    end
    object eRA: TComboBox
      Left = 64
      Top = 112
      Width = 65
      Height = 21
      Color = clSilver
      ItemHeight = 13
      TabOrder = 4
      Text = '8'
      OnClick = eRAClick
      Items.Strings = (
        '8'
        '9'
        '10'
        '11'
        '12'
        '13'
        '14'
        '15')
    end
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 100
    OnTimer = Timer1Timer
  end
end
