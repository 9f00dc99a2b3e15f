object TestForm: TTestForm
  Left = 100
  Top = 50
  Width = 420
  Height = 300
  Caption = 'Test form '
  Color = 8421440
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -10
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  PixelsPerInch = 96
  OnClose = Closing
  OnCreate = Created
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
    TabOrder = 2
    OnClick = Clicked
  end
  object Outputs: TGroupBox
    Left = 13
    Top = 11
    Width = 222
    Height = 104
    Caption = 'Outputs'
    Color = clLime
    Enabled = False
    ParentColor = False
    TabOrder = 0
    object Digits: TLabel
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
    object Check1: TCheckBox
      Left = 13
      Top = 33
      Width = 14
      Height = 13
      TabOrder = 1
      OnClick = Clicked
    end
    object Check2: TCheckBox
      Left = 39
      Top = 33
      Width = 30
      Height = 13
      Tag = 1
      TabOrder = 0
      OnClick = Clicked
    end
  end
  object Inputs: TGroupBox
    Left = 13
    Top = 131
    Width = 222
    Height = 110
    Caption = 'Inputs'
    Color = clYellow
    ParentColor = False
    object Grey: TShape
      Left = 60
      Top = 46
      Width = 14
      Height = 13
      Brush.Color = clGray
      Shape = stCircle
    end
    object Lamp: TShape
      Left = 17
      Top = 39
      Width = 14
      Height = 24
      Brush.Color = clBlack
      Shape = stCircle
      Tag = 5
    end
  end
  object Settings: TGroupBox
    Left = 245
    Top = 15
    Width = 140
    Height = 146
    Caption = ' Settings '
    Color = 4227327
    ParentColor = False
    TabOrder = 1
    object Title: TLabel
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
    object Shown: TEdit
      Left = 80
      Top = 12
      Width = 47
      Height = 21
      Color = clYellow
      Enabled = False
      TabOrder = 0
      Text = '0'
    end
    object Number: TEdit
      Left = 80
      Top = 36
      Width = 49
      Height = 21
      Color = clLime
      TabOrder = 2
      Text = '0'
    end
    object Pick: TComboBox
      Left = 64
      Top = 88
      Width = 65
      Height = 21
      Color = clSilver
      ItemHeight = 13
      TabOrder = 1
      Text = '8'
      OnClick = Clicked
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
    OnClick = Clicked
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 100
    OnTimer = Ticked
  end
end
